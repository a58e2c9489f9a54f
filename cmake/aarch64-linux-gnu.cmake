# Cross build for 64-bit ARM Linux on a Debian x86-64 machine:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# Needs the cross compilers (crossbuild-essential-arm64) and the arm64
# -dev packages of the dependencies, which are multi-arch and install
# beside the native ones (dpkg --add-architecture arm64; tools/install-deps.sh
# does both). The libraries and headers are then in the usual multi-arch
# places, so there is no separate sysroot to point the compilers at.
# With qemu-user-static installed, the tests run under emulation.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Programs found are the build machine's (shells, Python, the tools that
# write test files); libraries are looked for in the arm64 multi-arch
# directories that CMAKE_LIBRARY_ARCHITECTURE names.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config reads the arm64 .pc files only, never the native ones.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for the target")
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Test programs run under user-mode emulation. The dynamic loader and the
# target's libraries come from the arm64 packages installed beside the
# native ones.
find_program(OMBRIX_QEMU_AARCH64 qemu-aarch64-static)
if(OMBRIX_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OMBRIX_QEMU_AARCH64})
endif()
