// "create": opens the one audio device, or finds the open one.

#include "binding/binding_functions.h"
#include "binding/last_error.h"
#include "binding/lua_boundary.h"
#include "device/device_audio_file.h"
#include "device/device_audio_rt.h"

#include <string>

namespace ombrix_lua {

// Arguments: track count (8), rate in frames per second (22050), buffer
// size in frames (1024); a non-number anywhere gives that default. A
// fourth argument that is a string (not a number) names a WAV file to
// render into instead of the default output; anything else there is
// ignored. Answers whether a device is open now; the factory writes any
// message.
int create(lua_State* L) {
    const unsigned nTracks = optUnsigned(L, 1, 8);
    const unsigned frequency = optUnsigned(L, 2, 22050);
    const unsigned chunkSize = optUnsigned(L, 3, 1024);
    size_t length = 0;
    const char* fileName = lua_type(L, 4) == LUA_TSTRING ? lua_tolstring(L, 4, &length) : nullptr;
    DeviceAudio* device = guarded(L, "create", [&]() -> DeviceAudio* {
        if (fileName)
            return DeviceAudioFile::create(nTracks, frequency, chunkSize,
                                           std::string(fileName, length));
        return DeviceAudioRt::create(nTracks, frequency, chunkSize);
    });
    if (device)
        clearLastError();
    else
        setLastError("no device: %s",
                     fileName ? DeviceAudioFile::openFailure() : DeviceAudioRt::openFailure());
    lua_pushboolean(L, device != nullptr);
    return 1;
}

} // namespace ombrix_lua
