// DeviceAudioRt's sample store: private 16-bit copies of the samples that
// scripts load, known by ids from a per-device counter. All three
// operations run on the script thread.
//
// Destroying a sample that the mixer may be reading: the tracks playing it
// are stopped first, then the mixer's buffer counter is read. If no buffer
// is being mixed, no later buffer can pick the sample up (it sees the
// tracks stopped) and it is freed at once; otherwise it waits in
// deferredSamples until that buffer has ended, and is freed by a later
// script-thread call or with the device.

#include "device/device_audio_rt.h"

#include "sample/audio_sample.h"

#include <memory>
#include <thread>

unsigned DeviceAudioRt::sampleFromMemory(const AudioSample& sample, float volume) {
    freeDeferredSamples();
    std::unique_ptr<AudioSample> copy(new AudioSample(sample));
    if (volume != 1.0f) copy->volume(volume);
    copy->bitsPerSample(16);
    const uint32_t id = sampleCounter + 1;
    // May throw: nothing is stored then. An id still in use (the counter
    // has gone once round) is not overwritten.
    if (!samples.emplace(id, copy.get()).second) return 0;
    copy.release();
    sampleCounter = id;
    return id;
}

bool DeviceAudioRt::sampleDestroy(unsigned sample) {
    freeDeferredSamples();
    auto it = samples.find(sample);
    if (it == samples.end()) return false;
    AudioSample* record = it->second;

    for (uint32_t t = 0; t < trackCount; ++t)
        if (tracks[t].sample.load(std::memory_order_relaxed) == record)
            tracks[t].state.fetch_and(~kTrackPlaying, std::memory_order_seq_cst);

    if (sample == sampleCounter) --sampleCounter;
    samples.erase(it);

    // Store (the stops above) then load (the counter): both seq_cst, so a
    // buffer that starts after this load sees the tracks stopped.
    const uint64_t mixing = mixCount.load(std::memory_order_seq_cst);
    if ((mixing & 1) == 0) {
        freeSample(record);
        return true;
    }
    try {
        deferredSamples.emplace_back(record, mixing);
    } catch (...) {
        // No room to defer: wait for the running buffer to end instead.
        while (mixCount.load(std::memory_order_seq_cst) == mixing)
            std::this_thread::yield();
        freeSample(record);
    }
    return true;
}

const AudioSample* DeviceAudioRt::sample(unsigned sample) const {
    auto it = samples.find(sample);
    return it == samples.end() ? nullptr : it->second;
}
