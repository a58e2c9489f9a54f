-- Builds and installs the Lua module ombrixRt with CMake.
--   luarocks make                                  (system tree; as root)
--   luarocks --tree=$HOME/.luarocks make           (a tree of your own)
--   luarocks --lua-version=5.4 --tree=DIR make     (any of 5.1 to 5.4; LuaJIT: see docs/API.md)
-- It builds for the Lua that LuaRocks runs, with that Lua's headers. Needs
-- the Debian packages that tools/install-deps.sh installs (RtAudio,
-- libvorbisfile, libFLAC, libopusfile, libmpg123, the Lua headers, cmake,
-- pkg-config).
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
   license = "MIT",
}
dependencies = {
   "lua >= 5.1, < 5.5",
}
build = {
   type = "cmake",
   variables = {
      CMAKE_BUILD_TYPE = "Release",
      OMBRIX_TESTS = "OFF",
      -- The headers of the Lua that LuaRocks runs, and the tree's C module
      -- directory rather than the system one that pkg-config names.
      OMBRIX_LUA_INCLUDE_DIR = "$(LUA_INCDIR)",
      OMBRIX_LUA_CMOD_DIR = "$(LIBDIR)",
   },
}
