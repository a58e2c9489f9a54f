// "sampleFromBytes": a sound file's bytes given as a Lua string, loaded
// whole or streamed from the string in place; and the anchoring that keeps
// a streamed string alive (binding/held_bytes.h).

#include "binding/binding_functions.h"
#include "binding/failure_reasons.h"
#include "binding/held_bytes.h"
#include "binding/last_error.h"
#include "binding/lua_boundary.h"
#include "device/device_audio.h"
#include "sample/byte_source.h"
#include "stream/precise_sleep.h"

#include <new>
#include <string>

namespace ombrix_lua {

namespace {

// The registry's key of the table of anchored userdata (userdata ->
// sample id, 0 while the sample is being made): this variable's address,
// so that reaching the table allocates nothing. And their metatable's key.
const char kAnchors = 0;
const char* const kHeldMeta = "ombrix.HeldBytes";

void pushAnchorsOrNil(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kAnchors)); /* key */
    lua_rawget(L, LUA_REGISTRYINDEX);                       /* anchors or nil */
}

// __gc of a held string's userdata; its string is still alive here (the
// userdata's uservalue refers to it). Returns once no decoder reads it.
int releaseHeld(lua_State* L) {
    const HeldBytes* held = static_cast<const HeldBytes*>(lua_touserdata(L, 1));
    if (!held) return 0;
    while (held->readers() > 0) {
        DeviceAudio* device = DeviceAudio::s_instance;
        // No device: its destruction ended every stream, so no reader is
        // left; this is only a guard.
        if (!device) break;
        // Stops the sample's sounds if the device still plays it (a state
        // closed without destroy) and frees the streams no buffer can read.
        device->releaseBytes(*held);
        if (held->readers() == 0) break;
        // The decoding thread finishes the piece it may be decoding from the
        // string, and the mixer the buffer that may read a stream.
        preciseSleep(std::chrono::milliseconds(1));
    }
    return 0;
}

// Pushes the anchor table, made on first use.
void pushAnchors(lua_State* L) {
    pushAnchorsOrNil(L); /* anchors or nil */
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);                                          /* */
    lua_newtable(L);                                        /* anchors */
    lua_pushlightuserdata(L, const_cast<char*>(&kAnchors)); /* anchors, key */
    lua_pushvalue(L, -2);                                   /* anchors, key, anchors */
    lua_rawset(L, LUA_REGISTRYINDEX);                       /* anchors */
}

// Pushes a new userdata holding the bytes of the string at idx, which it
// keeps alive through its uservalue (a table holding the string: 5.1 and
// 5.2 take only tables there).
const HeldBytes* pushHeld(lua_State* L, int idx, const char* data, size_t size) {
#if LUA_VERSION_NUM >= 504
    void* memory = lua_newuserdatauv(L, sizeof(HeldBytes), 1); /* held */
#else
    void* memory = lua_newuserdata(L, sizeof(HeldBytes)); /* held */
#endif
    // Trivially destructible: nothing leaks if a call below raises.
    const HeldBytes* held = new (memory) HeldBytes(data, size);
    if (luaL_newmetatable(L, kHeldMeta)) { /* held, meta */
        lua_pushcfunction(L, releaseHeld); /* held, meta, __gc */
        lua_setfield(L, -2, "__gc");       /* held, meta */
    }
    lua_setmetatable(L, -2);  /* held */
    lua_createtable(L, 1, 0); /* held, keep */
    lua_pushvalue(L, idx);    /* held, keep, string */
    lua_rawseti(L, -2, 1);    /* held, keep */
#if LUA_VERSION_NUM >= 504
    lua_setiuservalue(L, -2, 1); /* held */
#elif LUA_VERSION_NUM >= 502
    lua_setuservalue(L, -2);                              /* held */
#else
    lua_setfenv(L, -2); /* held */
#endif
    return held;
}

} // namespace

// sampleFromBytes(bytes, extension [, volume [, stream]]): the new sample
// id, or nothing. bytes is a whole sound file, extension picks its format
// as a file name's would (without the dot, any case); volume and stream
// are read as sampleFromFile reads them. The extension ends at its first
// zero byte; the bytes do not. Streamed, the sounds read the string in
// place, and it is kept until the sample is gone and nothing reads it.
int sampleFromBytes(lua_State* L) {
    size_t size = 0;
    const char* bytes = luaL_checklstring(L, 1, &size);
    const char* extension = luaL_checklstring(L, 2, nullptr);
    DeviceAudio* device = DeviceAudio::s_instance;
    if (!device) return noDevice();
    const float factor = lua_gettop(L) >= 3 ? toFloat(luaL_checknumber(L, 3)) : 1.0f;
    const bool stream = lua_type(L, 4) == LUA_TBOOLEAN && lua_toboolean(L, 4);
    unsigned id = 0;
    if (!stream) {
        // All checks done: from here on C++ objects may live.
        id = guarded(L, "sampleFromBytes", [&] {
            return device->sampleFromBytes(bytes, size, std::string(extension), factor);
        });
    } else {
        lua_settop(L, 1);                                    /* bytes */
        pushAnchors(L);                                      /* bytes, anchors */
        const HeldBytes* held = pushHeld(L, 1, bytes, size); /* bytes, anchors, held */
        // Anchored before the device can read the bytes: the last call here
        // that can raise.
        lua_pushvalue(L, -1);  /* bytes, anchors, held, held */
        lua_pushinteger(L, 0); /* bytes, anchors, held, held, 0 */
        lua_rawset(L, -4);     /* bytes, anchors, held */
        id = guarded(L, "sampleFromBytes", [&] {
            return device->sampleFromBytesStreamed(*held, std::string(extension), factor);
        });
        // The key is there already: setting it allocates nothing. Without a
        // sample the string may go at once.
        lua_pushvalue(L, -1); /* bytes, anchors, held, held */
        if (id != 0)
            lua_pushinteger(L, static_cast<lua_Integer>(id));
        else
            lua_pushnil(L); /* bytes, anchors, held, held, id or nil */
        lua_rawset(L, -4);  /* bytes, anchors, held */
    }
    if (id == 0)
        reportBytesFailure(size, extension);
    else
        clearLastError();
    return pushIdOrNothing(L, id);
}

void forgetHeldBytes(lua_State* L, unsigned sample) noexcept {
    pushAnchorsOrNil(L); /* anchors or nil */
    if (lua_istable(L, -1)) {
        lua_pushnil(L);                /* anchors, nil */
        while (lua_next(L, -2) != 0) { /* anchors, held, id */
            const bool found = lua_tonumber(L, -1) == static_cast<lua_Number>(sample);
            lua_pop(L, 1); /* anchors, held */
            if (found) {
                // Clearing a field during the walk is allowed; the walk ends.
                lua_pushnil(L);    /* anchors, held, nil */
                lua_rawset(L, -3); /* anchors */
                break;
            }
        }
    }
    lua_pop(L, 1); /* */
}

void forgetAllHeldBytes(lua_State* L) noexcept {
    lua_pushlightuserdata(L, const_cast<char*>(&kAnchors)); /* key */
    lua_pushnil(L);                                         /* key, nil */
    lua_rawset(L, LUA_REGISTRYINDEX);                       /* */
}

} // namespace ombrix_lua
