// The Lua boundary of the module: the Lua headers as C, the reading of
// optional arguments, and the one place where C++ exceptions are turned
// into Lua errors.
//
// Debian's Lua libraries and LuaJIT are C builds: a Lua error is a longjmp
// that skips the destructors of every C++ frame it crosses. So every
// luaL_check* call of a function runs before any object with a destructor
// is alive, and the work that may throw runs inside guarded(), which raises
// the Lua error only after the exception object is gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>

#include "binding/lua_compat.h"
#include "binding/lua_values.h"

namespace ombrix_lua {

// An optional number: read only when lua_isnumber holds at idx (a number or
// a numeric string), else the default, whatever else stands there.
inline float optFloat(lua_State* L, int idx, float fallback) {
    return lua_isnumber(L, idx) ? toFloat(lua_tonumber(L, idx)) : fallback;
}

inline unsigned optUnsigned(lua_State* L, int idx, unsigned fallback) {
    return lua_isnumber(L, idx) ? toUnsigned(toInteger(L, idx)) : fallback;
}

// A required integer as the device's unsigned 32-bit handle: -1 becomes
// 4294967295, 1.5 and "1.5" become 1. Raises the argument error, so call it
// before owning anything.
inline unsigned checkUnsigned(lua_State* L, int idx) {
    return toUnsigned(checkInteger(L, idx));
}

// A required sound argument, an id or a handle (soundRef). Raises the
// argument error, so call it before owning anything.
inline SoundRef checkSound(lua_State* L, int idx) {
    return soundRef(checkInteger(L, idx));
}

// One result shape: an id when it is not 0, else nothing.
inline int pushIdOrNothing(lua_State* L, unsigned id) {
    if (id == 0) return 0;
    lua_pushinteger(L, static_cast<lua_Integer>(id));
    return 1;
}

// One result shape: a handle when it is not 0, else nothing. A handle is
// below 2^52: a 5.3 integer, and exact as a 5.1 number.
inline int pushHandleOrNothing(lua_State* L, uint64_t handle) {
    if (handle == 0) return 0;
#if LUA_VERSION_NUM >= 503
    lua_pushinteger(L, static_cast<lua_Integer>(handle));
#else
    lua_pushnumber(L, static_cast<lua_Number>(handle));
#endif
    return 1;
}

// One result shape: the number 1 on success, else nothing.
inline int pushOneOrNothing(lua_State* L, bool done) {
    if (!done) return 0;
    lua_pushinteger(L, 1);
    return 1;
}

// Runs body, which may throw, and returns its value. A C++ exception becomes
// the Lua error "ombrix.<name>: <what>": the message is copied into a plain
// buffer inside the handler and raised after it, once the exception object
// has been destroyed, so the longjmp crosses no live C++ object. body must
// itself make no Lua call that can raise (pushes of numbers and booleans
// cannot).
template <typename Body>
auto guarded(lua_State* L, const char* name, Body&& body) -> decltype(body()) {
    char message[200];
    try {
        return body();
    } catch (const std::exception& e) {
        copyMessage(message, sizeof message, e.what());
    } catch (...) {
        copyMessage(message, sizeof message, "unknown C++ exception");
    }
    luaL_error(L, "ombrix.%s: %s", name, message);
    return decltype(body())(); // not reached: luaL_error does not return
}

} // namespace ombrix_lua
