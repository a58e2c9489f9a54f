// What differs between the Lua versions that the module builds for (5.1 and
// LuaJIT, 5.2, 5.3, 5.4), kept in this one header in the manner of
// lua-compat-5.3, so that the functions themselves are written once.
//
// - Registration: 5.2 dropped luaL_register; registerGlobalTable does what
//   5.1's luaL_register does with a name, with the calls that every version
//   has.
// - Integers: 5.3 and 5.4 refuse a number with a fraction where an integer
//   is required, and their lua_tointeger answers 0 for it. The module keeps
//   5.1's rule everywhere: a number (or a numeric string) is truncated
//   toward zero. Integers of 5.3 and 5.4 are taken exactly.
#pragma once

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "binding/lua_values.h"

namespace ombrix_lua {

// The integer of the number (or numeric string) at idx, which must pass
// lua_isnumber: truncated toward zero, as a 5.1 interpreter converts it.
inline long long toInteger(lua_State* L, int idx) {
#if LUA_VERSION_NUM >= 503
    int exact = 0;
    const lua_Integer value = lua_tointegerx(L, idx, &exact);
    if (exact) return static_cast<long long>(value);
#endif
    return truncateToInteger(lua_tonumber(L, idx));
}

// A required integer argument: the standard argument error ("number
// expected") for anything that is not a number or a numeric string, else
// its integer by toInteger, never an error for a fraction.
inline long long checkInteger(lua_State* L, int idx) {
    luaL_checknumber(L, idx);
    return toInteger(L, idx);
}

// Creates the global table `name`, or reuses the one that package.loaded
// or the global of that name holds, sets the functions into it and leaves
// it on the stack: 5.1's luaL_register(L, name, funcs).
inline void registerGlobalTable(lua_State* L, const char* name, const luaL_Reg* funcs) {
#if LUA_VERSION_NUM >= 502
    int count = 0;
    while (funcs[count].name)
        ++count;
    luaL_getsubtable(L, LUA_REGISTRYINDEX, "_LOADED"); /* loaded */
    lua_getfield(L, -1, name);                         /* loaded, loaded[name] */
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);           /* loaded */
        lua_pushglobaltable(L);  /* loaded, _G */
        lua_pushstring(L, name); /* loaded, _G, name */
        lua_rawget(L, -2);       /* loaded, _G, _G[name] */
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);                /* loaded, _G */
            lua_createtable(L, 0, count); /* loaded, _G, table */
            lua_pushstring(L, name);      /* loaded, _G, table, name */
            lua_pushvalue(L, -2);         /* loaded, _G, table, name, table */
            lua_settable(L, -4);          /* loaded, _G, table */
        } else if (!lua_istable(L, -1)) {
            luaL_error(L, "name conflict for module '%s'", name);
        }
        lua_remove(L, -2);         /* loaded, table */
        lua_pushvalue(L, -1);      /* loaded, table, table */
        lua_setfield(L, -3, name); /* loaded, table */
    }
    lua_remove(L, -2); /* table */
    luaL_setfuncs(L, funcs, 0);
#else
    luaL_register(L, name, funcs); /* table */
#endif
}

} // namespace ombrix_lua
