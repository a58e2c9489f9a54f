// The functions of the table "ombrix". Each bears the name of its
// Lua function and returns the number of results it pushed. They are
// internal to the module (hidden visibility; the only exported symbol is
// luaopen_ombrixRt); the namespace keeps create, sleep and destroy apart
// from the C library's names.
#pragma once

struct lua_State;

namespace ombrix_lua {

// device_functions.cpp / create_function.cpp
int create(lua_State* L);
int destroy(lua_State* L);
int volume(lua_State* L);
int sleep(lua_State* L);

// file_functions.cpp
int loaderAvailable(lua_State* L);
int sampleFromFile(lua_State* L);

// bytes_functions.cpp
int sampleFromBytes(lua_State* L);

// sample_functions.cpp
int sampleFromMemory(lua_State* L);
int sampleDestroy(lua_State* L);
int sampleProperties(lua_State* L);

// sound_functions.cpp
int soundPlay(lua_State* L);
int soundLoop(lua_State* L);
int soundUpdate(lua_State* L);
int soundStop(lua_State* L);
int soundPause(lua_State* L);
int soundResume(lua_State* L);
int soundActive(lua_State* L);
int soundHandle(lua_State* L);

// sound_position_functions.cpp
int soundPosition(lua_State* L);
int soundSeek(lua_State* L);

} // namespace ombrix_lua
