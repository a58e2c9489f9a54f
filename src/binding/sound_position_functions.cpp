// "soundPosition" and "soundSeek": where a sound reads, and moving it.

#include "binding/binding_functions.h"
#include "binding/failure_reasons.h"
#include "binding/last_error.h"
#include "binding/lua_boundary.h"
#include "device/device_audio.h"
#include "sample/load_failure.h"

namespace ombrix_lua {

// soundPosition(sound): the read position in seconds of the sample's own
// time, as of the last buffer mixed, and whether the sound is paused; nothing
// when the id names no sound (or the handle one that has ended).
int soundPosition(lua_State* L) {
    DeviceAudio* device = DeviceAudio::s_instance;
    if (!device) return noDevice();
    const SoundRef sound = checkSound(L, 1);
    double seconds = 0.0;
    bool paused = false;
    const bool known =
        guarded(L, "soundPosition", [&] { return device->soundPosition(sound, seconds, paused); });
    if (!known) {
        reportNoSound(*device, sound);
        return failed();
    }
    clearLastError();
    lua_pushnumber(L, static_cast<lua_Number>(seconds));
    lua_pushboolean(L, paused ? 1 : 0);
    return 2;
}

// soundSeek(sound, seconds): the number 1 when the sound moves there at the
// next buffer, else nothing (no such sound, or seconds outside [0, length]).
int soundSeek(lua_State* L) {
    DeviceAudio* device = DeviceAudio::s_instance;
    if (!device) return noDevice();
    const SoundRef sound = checkSound(L, 1);
    const double seconds = static_cast<double>(luaL_checknumber(L, 2));
    // A streamed sound's seek opens its file again: what fails there is
    // noted.
    clearLoadFailure();
    const bool moved = guarded(L, "soundSeek", [&] { return device->soundSeek(sound, seconds); });
    if (moved) {
        clearLastError();
        return pushOneOrNothing(L, true);
    }
    double length = 0.0;
    const std::string* file = device->soundStreamedFile(sound);
    if (!device->soundLength(sound, length))
        reportNoSound(*device, sound);
    else if (file && seconds >= 0.0 && seconds <= length)
        reportStreamNotOpened(*file);
    else
        setLastError("seconds %g outside sound %llu's 0 to %g", seconds,
                     static_cast<unsigned long long>(soundRefValue(sound)), length);
    return failed();
}

} // namespace ombrix_lua
