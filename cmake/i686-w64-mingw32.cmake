# Toolchain of the 32-bit Windows build: mingw-w64's i686 cross-compiler
# (the shared settings in mingw-w64.cmake), floating point through SSE2 as on
# the Linux builds. Tests run under Wine (wine-run beside this file).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(RINGMOD_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# Test programs run through Wine, in a prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine-run ${CMAKE_BINARY_DIR}/wineprefix)
