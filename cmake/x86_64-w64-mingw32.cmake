# Toolchain of the 64-bit Windows build: mingw-w64's x86_64 cross-compiler
# (the shared settings in mingw-w64.cmake). Tests run under 64-bit Wine
# (wine-run beside this file).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(RINGMOD_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Test programs run through 64-bit Wine, in a prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env RINGMOD_WINEARCH=win64 /bin/sh
    ${CMAKE_CURRENT_LIST_DIR}/wine-run ${CMAKE_BINARY_DIR}/wineprefix)
