// "destroy", "volume" and "sleep": the functions that act on the device as a
// whole, or on no device at all.

#include "binding/binding_functions.h"
#include "binding/held_bytes.h"
#include "binding/last_error.h"
#include "binding/lua_boundary.h"
#include "device/device_audio.h"
#include "stream/precise_sleep.h"

namespace ombrix_lua {

// Closes the device (its destructor closes the stream before it frees what
// the mixer reads). Ignores its arguments; harmless without a device.
int destroy(lua_State* L) {
    delete DeviceAudio::s_instance;
    DeviceAudio::s_instance = nullptr;
    // No stream is left to read a string.
    forgetAllHeldBytes(L);
    clearLastError();
    return 0;
}

// volume(both) or volume(left, right [, ramp]), stored unlimited; with a
// ramp the masters glide there over that many seconds. With two or more
// arguments the right one is checked first. Without arguments or without a
// device nothing is examined.
int volume(lua_State* L) {
    DeviceAudio* device = DeviceAudio::s_instance;
    const int top = lua_gettop(L);
    if (!device) return noDevice();
    if (top == 0) {
        // Nothing asked, nothing changed.
        clearLastError();
        return 0;
    }
    if (top == 1) {
        const float both = toFloat(luaL_checknumber(L, 1));
        device->masterVolume(both, both, 0.0f);
        clearLastError();
        return 0;
    }
    const float right = toFloat(luaL_checknumber(L, 2));
    const float left = toFloat(luaL_checknumber(L, 1));
    device->masterVolume(left, right, optFloat(L, 3, 0.0f));
    clearLastError();
    return 0;
}

// Blocks the script for the given seconds while the device plays on; a
// device rendering into a file renders those seconds instead.
int sleep(lua_State* L) {
    const double seconds = luaL_checknumber(L, 1);
    DeviceAudio* device = DeviceAudio::s_instance;
    if (!device || !device->sleepRendered(renderedSeconds(seconds)))
        preciseSleep(std::chrono::microseconds(sleepMicroseconds(seconds)));
    clearLastError();
    return 0;
}

} // namespace ombrix_lua
