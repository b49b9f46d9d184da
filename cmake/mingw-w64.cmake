# What the two Windows toolchains share, included by each after it sets
# RINGMOD_MINGW_TRIPLE: mingw-w64's cross-compiler with the posix thread
# model, everything linked statically so that the DLLs, plug-ins and programs
# need nothing beyond the system's own DLLs, and libraries and headers found
# only in the cross root.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${RINGMOD_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RINGMOD_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RINGMOD_MINGW_TRIPLE}-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/${RINGMOD_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
