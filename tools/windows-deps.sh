#!/usr/bin/env bash
# Builds what the Windows x64 module and its tests link, from Debian's own
# source packages, with the mingw-w64 cross compilers, into a private
# prefix:
#   bash tools/windows-deps.sh DIR      ->  DIR/prefix/{bin,include,lib}
# DIR/prefix/bin: lua51.dll + lua.exe (PUC Lua 5.1) and lua54.dll +
# lua54.exe, the interpreters that load the module under Wine;
# DIR/prefix/lib: static libogg, libvorbis(file), libFLAC, libopus,
# libopusfile, libmpg123, librtaudio and googletest, with pkg-config files
# that give their whole static link lines; the Lua DLLs' import libraries.
# Only the libraries are built: no programs, tests or documents of theirs.
# Each package is built once; a stamp that names its source version and
# this script's checksum makes a second run skip it, so the stage after the
# first costs seconds. Needs deb-src entries (tools/install-deps.sh adds
# them), cmake, make and g++-mingw-w64-x86-64-posix.
set -euo pipefail
dir=${1:?usage: windows-deps.sh DIR}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
jobs=${OMBRIX_JOBS:-$(nproc)}
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
ar=$host-ar
prefix=$dir/prefix
src=$dir/src
mkdir -p "$prefix"/{bin,include,lib/pkgconfig} "$src"
script_sum=$(cat "$0" "$here"/windows/*.patch | md5sum | cut -c1-12)
cflags=(-O2 -g0)

packages=(lua5.1 lua5.4 libogg libvorbis flac opus opusfile mpg123 rtaudio googletest)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# As root, apt would fetch as its own user, who cannot write here.
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)

version_of() { apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1; }

# Unpacks package $1 into $src/$1 (patched as Debian ships it). dpkg-source
# checks the upstream signature files; when the archive lacks one (mpg123's
# .asc is missing from some mirrors) apt-get stops before unpacking, so the
# tarballs are unpacked and the quilt series applied here instead.
fetch() { # package version
  local p=$1 v=$2 d=$src/$1
  [ -f "$d/.unpacked-$v" ] && return 0
  rm -rf "$d" "$src/dl-$p"
  mkdir -p "$src/dl-$p"
  (cd "$src/dl-$p" && apt-get source -q --download-only "${sandbox[@]}" "$p=$v" >/dev/null 2>&1) || true
  local orig debian
  orig=$(ls "$src/dl-$p"/*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -1 || true)
  debian=$(ls "$src/dl-$p"/*.debian.tar.* 2>/dev/null | head -1 || true)
  if [ -z "$orig" ] || [ -z "$debian" ]; then
    echo "windows-deps: could not fetch the source of $p $v (deb-src entries? tools/install-deps.sh)" >&2
    return 1
  fi
  mkdir -p "$d"
  tar xf "$orig" -C "$d" --strip-components=1
  tar xf "$debian" -C "$d"
  if [ -f "$d/debian/patches/series" ]; then
    local patch
    while read -r patch _; do
      case $patch in '' | '#'*) continue ;; esac
      patch -s -d "$d" -p1 <"$d/debian/patches/$patch"
    done <"$d/debian/patches/series"
  fi
  rm -rf "$src/dl-$p"
  touch "$d/.unpacked-$v"
}

# Compiles C or C++ files in parallel into objects under $2.
compile() { # compiler objdir flags... -- files...
  local compiler=$1 objdir=$2
  shift 2
  local flags=()
  while [ "$1" != -- ]; do flags+=("$1"); shift; done
  shift
  mkdir -p "$objdir"
  printf '%s\n' "$@" | xargs -P "$jobs" -I{} sh -c \
    'f={}; exec "$0" "$@" -c "$f" -o "'"$objdir"'/$(basename "${f%.*}").o"' "$compiler" "${flags[@]}"
}

pc() { # name cflags libs [requires]
  cat >"$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=$prefix
includedir=\${prefix}/include
libdir=\${prefix}/lib
Name: $1
Description: $1 (static, for $host)
Version: 0
Requires: ${4:-}
Cflags: $2
Libs: $3
EOF
}

cmake_lib() { # source-dir build-dir target cmake-args...
  local s=$1 b=$2 t=$3
  shift 3
  cmake -S "$s" -B "$b" -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_RC_COMPILER=$host-windres -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="${cflags[*]}" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
    "$@" >"$b.log" 2>&1 || { cat "$b.log" >&2; return 1; }
  cmake --build "$b" -j "$jobs" --target "$t" >>"$b.log" 2>&1 || { tail -40 "$b.log" >&2; return 1; }
}

# PUC Lua as Windows builds it: the library as luaNN.dll (with its import
# library), the interpreter linked to it.
build_lua() { # package dll-name exe-name pc-name
  local d=$src/$1 o=$dir/obj/$1 inc=$prefix/include/$4
  local lib=() f
  for f in "$d"/src/*.c; do
    case $(basename "$f") in lua.c | luac.c | print.c) ;; *) lib+=("$f") ;; esac
  done
  compile "$cc" "$o" "${cflags[@]}" -DLUA_BUILD_AS_DLL -- "${lib[@]}"
  $cc -shared -o "$prefix/bin/$2.dll" "$o"/*.o -Wl,--out-implib,"$prefix/lib/lib$2.dll.a" -static-libgcc
  $cc "${cflags[@]}" -o "$prefix/bin/$3.exe" "$d/src/lua.c" -L"$prefix/lib" -l"$2" -static-libgcc
  mkdir -p "$inc"
  for f in lua.h luaconf.h lualib.h lauxlib.h lua.hpp; do
    [ -f "$d/src/$f" ] && cp "$d/src/$f" "$inc/"
  done
  [ -f "$inc/lua.hpp" ] || cp "$d/etc/lua.hpp" "$inc/" 2>/dev/null || true
  pc "$4" "-I\${includedir}/$4" "-L\${libdir} -l$2"
}

build_one() { # package
  local p=$1 d=$src/$1 b=$dir/obj/$1
  rm -rf "$b"
  mkdir -p "$b"
  case $p in
    lua5.1) build_lua lua5.1 lua51 lua lua5.1 ;;
    lua5.4) build_lua lua5.4 lua54 lua54 lua5.4 ;;
    libogg)
      cmake_lib "$d" "$b" ogg -DINSTALL_DOCS=OFF
      cp "$b/libogg.a" "$prefix/lib/"
      mkdir -p "$prefix/include/ogg"
      cp "$d"/include/ogg/{ogg.h,os_types.h} "$b"/include/ogg/config_types.h "$prefix/include/ogg/"
      pc ogg "-I\${includedir}" "-L\${libdir} -logg"
      ;;
    libvorbis)
      cmake_lib "$d" "$b" vorbisfile
      cp "$b"/lib/libvorbis.a "$b"/lib/libvorbisfile.a "$prefix/lib/"
      mkdir -p "$prefix/include/vorbis"
      cp "$d"/include/vorbis/{codec.h,vorbisfile.h} "$prefix/include/vorbis/"
      pc vorbis "-I\${includedir}" "-L\${libdir} -lvorbis" ogg
      pc vorbisfile "-I\${includedir}" "-L\${libdir} -lvorbisfile" vorbis
      ;;
    flac)
      cmake_lib "$d" "$b" FLAC -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
        -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF -DWITH_STACK_PROTECTOR=OFF \
        -DWITH_FORTIFY_SOURCE=OFF
      cp "$b"/src/libFLAC/libFLAC.a "$prefix/lib/"
      mkdir -p "$prefix/include/FLAC"
      cp "$d"/include/FLAC/*.h "$prefix/include/FLAC/"
      # A static libFLAC: its header must not declare the functions dllimport.
      pc flac "-I\${includedir} -DFLAC__NO_DLL" "-L\${libdir} -lFLAC"
      ;;
    opus)
      # The 1.3.1 tarball lacks this file, which its CMakeLists includes.
      [ -f "$d/opus_buildtype.cmake" ] || : >"$d/opus_buildtype.cmake"
      cmake_lib "$d" "$b" opus -DOPUS_STACK_PROTECTOR=OFF -DOPUS_BUILD_PROGRAMS=OFF
      cp "$b/libopus.a" "$prefix/lib/"
      mkdir -p "$prefix/include/opus"
      cp "$d"/include/*.h "$prefix/include/opus/"
      pc opus "-I\${includedir}/opus" "-L\${libdir} -lopus"
      ;;
    opusfile)
      # Upstream builds it with autotools; its four files (without the
      # http reader) compile on their own.
      compile "$cc" "$b" "${cflags[@]}" -I"$d/include" -I"$prefix/include" -I"$prefix/include/opus" \
        -DOP_DISABLE_HTTP -DOP_DISABLE_EXAMPLES -DHAVE_LRINTF -- \
        "$d"/src/{opusfile,info,internal,stream}.c
      rm -f "$prefix/lib/libopusfile.a"
      $ar rcs "$prefix/lib/libopusfile.a" "$b"/*.o
      cp "$d/include/opusfile.h" "$prefix/include/opus/"
      pc opusfile "-I\${includedir}/opus" "-L\${libdir} -lopusfile" "opus ogg"
      ;;
    mpg123)
      cmake_lib "$d/ports/cmake" "$b" libmpg123 -DBUILD_LIBOUT123=OFF -DBUILD_PROGRAMS=OFF
      cp "$b"/src/libmpg123/libmpg123.a "$prefix/lib/"
      cp "$b"/src/libmpg123/mpg123.h "$d"/src/libmpg123/fmt123.h "$prefix/include/" 2>/dev/null ||
        cp "$(find "$b" -name mpg123.h | head -1)" "$d"/src/libmpg123/fmt123.h "$prefix/include/"
      pc libmpg123 "-I\${includedir}" "-L\${libdir} -lmpg123 -lshlwapi"
      ;;
    rtaudio)
      # Both Windows backends that need no SDK beyond mingw-w64's headers:
      # WASAPI, and DirectSound. The patch lets WASAPI fall back to the
      # plain IAudioClient where IAudioClient3 fails (Wine). Debian's file
      # as it is, built beside it as one object, is the backend whose
      # stream never calls back under Wine, for the test of that case.
      mkdir -p "$b/patched" "$b/unpatched"
      cp "$d/RtAudio.cpp" "$d/RtAudio.h" "$b/patched/"
      cp "$d/RtAudio.cpp" "$d/RtAudio.h" "$b/unpatched/"
      patch -s -d "$b/patched" -p1 <"$here/windows/rtaudio-wasapi-fallback.patch"
      local tree
      for tree in patched unpatched; do
        $cxx "${cflags[@]}" -D__WINDOWS_WASAPI__ -D__WINDOWS_DS__ -c "$b/$tree/RtAudio.cpp" \
          -o "$b/$tree/RtAudio.o" &
      done
      wait
      rm -f "$prefix/lib/librtaudio.a"
      $ar rcs "$prefix/lib/librtaudio.a" "$b/patched/RtAudio.o"
      cp "$b/unpatched/RtAudio.o" "$prefix/lib/rtaudio-unpatched.o"
      mkdir -p "$prefix/include/rtaudio"
      cp "$d/RtAudio.h" "$prefix/include/rtaudio/"
      pc rtaudio "-I\${includedir}/rtaudio" \
        "-L\${libdir} -lrtaudio -lksuser -lmfplat -lmfuuid -lwmcodecdspuuid -ldsound -lole32 -lwinmm -luuid"
      ;;
    googletest)
      local g=$d/googletest m=$d/googlemock
      compile "$cxx" "$b" "${cflags[@]}" -I"$g/include" -I"$g" -I"$m/include" -I"$m" -- \
        "$g/src/gtest-all.cc" "$g/src/gtest_main.cc" "$m/src/gmock-all.cc" "$m/src/gmock_main.cc"
      local l
      for l in gtest-all:gtest gtest_main:gtest_main gmock-all:gmock gmock_main:gmock_main; do
        rm -f "$prefix/lib/lib${l#*:}.a"
        $ar rcs "$prefix/lib/lib${l#*:}.a" "$b/${l%:*}.o"
      done
      cp -r "$g/include/gtest" "$m/include/gmock" "$prefix/include/"
      ;;
  esac
}

# The packages in the order of their dependencies; the independent ones
# build side by side.
declare -A version
for p in "${packages[@]}"; do
  version[$p]=$(version_of "$p")
  if [ -z "${version[$p]}" ]; then
    if [ -n "${OMBRIX_DEPS_UPDATED:-}" ]; then
      echo "windows-deps: no source package $p (deb-src entries? tools/install-deps.sh)" >&2
      exit 1
    fi
    "${sudo[@]}" apt-get update -qq
    OMBRIX_DEPS_UPDATED=1 exec bash "$0" "$@"
  fi
done

build() { # package
  local p=$1 stamp=$prefix/.built-$1
  local want="${version[$1]} $script_sum"
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && return 0
  local start=$SECONDS
  fetch "$p" "${version[$p]}"
  build_one "$p"
  echo "$want" >"$stamp"
  echo "windows-deps: $p ${version[$p]} built in $((SECONDS - start)) s" >&2
}

wave() { # packages...
  local pids=() p status=0
  for p in "$@"; do build "$p" & pids+=($!); done
  for p in "${pids[@]}"; do wait "$p" || status=1; done
  return $status
}
wave libogg lua5.1 lua5.4 rtaudio googletest mpg123
wave libvorbis flac opus
wave opusfile
