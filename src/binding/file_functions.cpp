// "sampleFromFile" and "loaderAvailable": the functions that reach the
// device's loader registry. Both check their string before the device test.

#include "binding/binding_functions.h"
#include "binding/failure_reasons.h"
#include "binding/last_error.h"
#include "binding/lua_boundary.h"
#include "device/device_audio.h"
#include "sample/load_failure.h"

#include <string>

namespace ombrix_lua {

// sampleFromFile(path [, volume [, stream]]): the new sample id, or
// nothing. Only the absence of argument 2 gives the factor 1.0; anything
// there must be a number. Argument 3 true (the boolean) streams the file;
// any other value, or none, loads it whole. The path ends at its first
// zero byte.
int sampleFromFile(lua_State* L) {
    const char* path = luaL_checklstring(L, 1, nullptr);
    DeviceAudio* device = DeviceAudio::s_instance;
    if (!device) return noDevice();
    const float factor = lua_gettop(L) >= 2 ? toFloat(luaL_checknumber(L, 2)) : 1.0f;
    const bool stream = lua_type(L, 3) == LUA_TBOOLEAN && lua_toboolean(L, 3);
    // All checks done: from here on C++ objects may live. No cause of an
    // earlier load may stand for this one's.
    clearLoadFailure();
    const unsigned id = guarded(L, "sampleFromFile", [&] {
        return stream ? device->sampleFromFileStreamed(std::string(path), factor)
                      : device->sampleFromFile(std::string(path), factor);
    });
    if (id != 0) {
        clearLastError();
        return pushIdOrNothing(L, id);
    }
    reportLoadFailure(path);
    return failed();
}

// loaderAvailable(extension): whether a loader is registered for it (any
// letter case, without the dot).
int loaderAvailable(lua_State* L) {
    const char* extension = luaL_checklstring(L, 1, nullptr);
    DeviceAudio* device = DeviceAudio::s_instance;
    if (!device) return noDevice();
    const bool available = guarded(L, "loaderAvailable",
                                   [&] { return device->loaderAvailable(std::string(extension)); });
    // false is an answer, not a failure.
    clearLastError();
    lua_pushboolean(L, available);
    return 1;
}

} // namespace ombrix_lua
