# Cross build for 64-bit ARM Linux with Debian's cross compiler and the
# arm64 multiarch packages (lilv, GoogleTest, LV2 headers). Programs built
# here run under qemu-aarch64, which CTest and custom commands use through
# CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The cross C library lives in /usr/aarch64-linux-gnu, the multiarch
# packages under /usr/lib/aarch64-linux-gnu: search both for libraries and
# packages, never for programs (those run on the build machine).
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the arm64 .pc files (and the architecture-free ones).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The loader, C and C++ libraries of the cross prefix, then the multiarch
# libraries (lilv and what it needs). The cross prefix comes first on the
# library path too: the loader would otherwise find the multiarch C library
# in /lib/aarch64-linux-gnu, a different build whose internals do not match
# the cross loader's (threads then hang in pthread_create).
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-aarch64 -L /usr/aarch64-linux-gnu
    -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib:/usr/lib/aarch64-linux-gnu)
