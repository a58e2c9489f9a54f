# Cross build for 64-bit Windows on a Debian x86-64 machine, with the
# mingw-w64 compilers of the posix thread model (g++-mingw-w64-x86-64-posix:
# std::thread and std::mutex need it):
#   bash tools/windows-deps.sh build-windows/deps
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake
# The dependencies are not Debian packages for this target: the script
# builds them from Debian's source packages into a private prefix, which
# OMBRIX_WINDOWS_PREFIX names (by default build-windows/deps/prefix). Their
# pkg-config files there give the static link lines, so the module takes
# RtAudio, the decoders and the C++ runtime in and needs only the Lua DLL
# and Windows' own DLLs. With wine64 installed, the tests run under Wine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(OMBRIX_WINDOWS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps/prefix"
  CACHE PATH "The Windows dependencies (tools/windows-deps.sh)")
get_filename_component(OMBRIX_WINDOWS_PREFIX "${OMBRIX_WINDOWS_PREFIX}" ABSOLUTE)

# Libraries, headers and CMake packages come from the prefix and the
# compilers' own directory only; programs are the build machine's.
set(CMAKE_FIND_ROOT_PATH ${OMBRIX_WINDOWS_PREFIX} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the prefix's .pc files only, never the native ones.
set(ENV{PKG_CONFIG_LIBDIR} ${OMBRIX_WINDOWS_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Programs link their runtime (libstdc++, libgcc, winpthread) statically,
# so that the tests start under Wine without DLLs to find.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine, in the prefix that tools/test.sh's windows
# stage prepares (headless, PulseAudio output).
find_program(OMBRIX_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(OMBRIX_WINE64)
  set(OMBRIX_WINEPREFIX "${OMBRIX_WINDOWS_PREFIX}/../wine" CACHE PATH "The Wine prefix the tests run in")
  get_filename_component(OMBRIX_WINEPREFIX "${OMBRIX_WINEPREFIX}" ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${OMBRIX_WINEPREFIX} WINEDEBUG=-all ${OMBRIX_WINE64})
endif()
