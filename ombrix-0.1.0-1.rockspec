-- Builds and installs the Lua module ombrixRt with CMake.
--   luarocks make                                  (system tree; as root)
--   luarocks --tree=$HOME/.luarocks make           (a tree of your own)
--   luarocks --lua-version=5.1 --tree=DIR make     (a tree for LuaJIT; see docs/API.md)
-- Needs the Debian packages that tools/install-deps.sh installs (RtAudio,
-- libvorbisfile, libFLAC, libopusfile, libmpg123, the Lua 5.1 headers,
-- cmake, pkg-config).
rockspec_format = "3.0"
package = "ombrix"
version = "0.1.0-1"
-- `luarocks make` builds the checked-out tree and never fetches this; it is
-- the address a packed source rock would be made from.
source = {
   url = "git+https://ombrix.invalid/ombrix.git",
   tag = "v0.1.0",
}
description = {
   summary = "A small real-time sound mixer: WAV, Ogg, FLAC, Opus, MP3 and Lua tables on mixing tracks",
   detailed = [[
ombrix opens the default audio output through RtAudio, loads WAV, Ogg
Vorbis, FLAC, Opus and MP3 files or builds sounds from Lua tables, and plays them on mixing
tracks with per-sound volumes, a left/right time offset, pitch and looping.
`require "ombrixRt"` publishes the functions in the global table "ombrix".
]],
   license = "TBD",
}
dependencies = {
   "lua >= 5.1, < 5.2",
}
build = {
   type = "cmake",
   variables = {
      CMAKE_BUILD_TYPE = "Release",
      OMBRIX_TESTS = "OFF",
      -- The module goes into the tree's C module directory, not the
      -- system one that pkg-config names.
      OMBRIX_LUA_CMOD_DIR = "$(LIBDIR)",
   },
}
