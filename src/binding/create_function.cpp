// "create": opens the one audio device, or finds the open one.

#include "binding/binding_functions.h"
#include "binding/last_error.h"
#include "binding/lua_boundary.h"
#include "device/device_audio_rt.h"

namespace ombrix_lua {

// Arguments: track count (8), rate in frames per second (22050), buffer
// size in frames (1024); a non-number anywhere gives that default. Answers
// whether a device is open now; the factory writes any message.
int create(lua_State* L) {
    const unsigned nTracks = optUnsigned(L, 1, 8);
    const unsigned frequency = optUnsigned(L, 2, 22050);
    const unsigned chunkSize = optUnsigned(L, 3, 1024);
    DeviceAudio* device =
        guarded(L, "create", [&] { return DeviceAudioRt::create(nTracks, frequency, chunkSize); });
    if (device)
        clearLastError();
    else
        setLastError("no device: %s", DeviceAudioRt::openFailure());
    lua_pushboolean(L, device != nullptr);
    return 1;
}

} // namespace ombrix_lua
