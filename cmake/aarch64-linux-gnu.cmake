# Toolchain of the 64-bit ARM Linux build: Debian's clang targeting
# aarch64-linux-gnu with Debian's aarch64 cross libraries (glibc, libstdc++,
# libgcc) and binutils. Tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
# The cross binutils, so that the archiver and the symbol tools read aarch64
# objects.
set(CMAKE_AR /usr/bin/aarch64-linux-gnu-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/aarch64-linux-gnu-ranlib CACHE FILEPATH "")
set(CMAKE_NM /usr/bin/aarch64-linux-gnu-nm CACHE FILEPATH "")
set(CMAKE_OBJDUMP /usr/bin/aarch64-linux-gnu-objdump CACHE FILEPATH "")
set(CMAKE_STRIP /usr/bin/aarch64-linux-gnu-strip CACHE FILEPATH "")

# aarch64 has a fused multiply-add instruction, and clang fuses a * b + c
# into it by default; fused and separate rounding give different bits. No
# contraction anywhere in this build, so that every target computes what the
# x86 builds compute.
#
# Clang has no strict floating-point mode on aarch64 and warns that it
# ignores -frounding-math there; the carrier's results in the directed
# rounding modes are checked by running the tests, not by that option.
set(CMAKE_C_FLAGS_INIT "-ffp-contract=off -Wno-unsupported-floating-point-opt")
set(CMAKE_CXX_FLAGS_INIT "-ffp-contract=off -Wno-unsupported-floating-point-opt")

# Libraries found through pkg-config (libsndfile for the tool) must be
# Debian's arm64 ones.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# Test programs run under qemu, with the cross glibc as the run-time root.
# Its directory also comes first in the library path: with Debian's arm64
# libsndfile installed, the multiarch glibc in /lib/aarch64-linux-gnu (a
# different build) would otherwise be loaded by the cross glibc's loader, and
# the two do not work together (a forked child hangs).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu
    -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
