// DeviceAudioRt's own operations: the sound count of a running stream and
// the callback's rendering from the mixing engine.

#include "device/device_audio_rt.h"

#include <rtaudio/RtAudio.h>

unsigned DeviceAudioRt::soundActive() const {
    if (!streamRunning()) return 0;
    return DeviceAudioEngine::soundActive();
}

bool DeviceAudioRt::streamRunning() const {
    if (!rtAudio) return false;
    try {
        return rtAudio->isStreamRunning();
    } catch (...) {
        return false;
    }
}

int DeviceAudioRt::mixOutputFloat(short* out, unsigned frames) noexcept {
    engine.render(mixContext(), out, frames);
    return 0;
}
