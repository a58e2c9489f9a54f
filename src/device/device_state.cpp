// DeviceAudioRt's state: the track table and the mixer's per-track data,
// their release together with every stored sample, and the state-only
// construction that tests and benchmarks use to drive the mixer directly.

#include "device/device_audio_rt.h"

#include "sample/audio_sample.h"

#include <rtaudio/RtAudio.h>

#include <new>

DeviceAudioRt::DeviceAudioRt(StateOnly, unsigned nTracks, unsigned rate) : DeviceAudio() {
    if (!allocateTracks(nTracks)) return;
    outputRate.store(rate);
}

namespace {

// The state of one track: its record, its bit in the active mask and the
// mixer's scratch entry.
constexpr uint64_t kBytesPerTrack =
    sizeof(Track) + sizeof(MixVoice) + 2 * sizeof(uint32_t) + sizeof(uint64_t) / 64 + 1;
// A table beyond this is refused up front rather than attempted: the
// allocation could succeed on an overcommitting system and then fault
// pages in by the gigabyte, and sanitizer allocators abort on it instead of
// failing. Tens of millions of tracks still fit.
constexpr uint64_t kMaxStateBytes = uint64_t{4} << 30;

} // namespace

bool DeviceAudioRt::allocateTracks(unsigned nTracks) noexcept {
    if (static_cast<uint64_t>(nTracks) * kBytesPerTrack > kMaxStateBytes) return false;
    const uint32_t words = static_cast<uint32_t>((static_cast<uint64_t>(nTracks) + 63) / 64);
    std::unique_ptr<Track[]> newTracks(new (std::nothrow) Track[nTracks]);
    if (!newTracks) return false;
    std::unique_ptr<std::atomic<uint64_t>[]> newWords(new (std::nothrow)
                                                          std::atomic<uint64_t>[words]);
    if (!newWords) return false;
    std::unique_ptr<MixVoice[]> newVoices(new (std::nothrow) MixVoice[nTracks]);
    std::unique_ptr<uint32_t[]> newVoiceTracks(new (std::nothrow) uint32_t[nTracks]);
    std::unique_ptr<uint32_t[]> newVoiceStates(new (std::nothrow) uint32_t[nTracks]);
    if (!newVoices || !newVoiceTracks || !newVoiceStates) return false;
    // Room for a few deferred samples keeps sampleDestroy from allocating
    // in the common case.
    try {
        deferredSamples.reserve(16);
    } catch (...) {
        return false;
    }
    for (uint32_t w = 0; w < words; ++w)
        newWords[w].store(0, std::memory_order_relaxed);
    tracks = std::move(newTracks);
    activeWords = std::move(newWords);
    activeWordCount = words;
    mixVoices = std::move(newVoices);
    mixVoiceTracks = std::move(newVoiceTracks);
    mixVoiceStates = std::move(newVoiceStates);
    mixIsa = mixIsaBest();
    // The stream is started only after this returns, which orders these
    // writes before the first callback.
    trackCount = nTracks;
    return true;
}

void DeviceAudioRt::freeSample(AudioSample* sample) noexcept {
    if (!sample) return;
    if (sampleFreeHook) sampleFreeHook(sample, sampleFreeHookContext);
    delete sample;
}

void DeviceAudioRt::freeDeferredSamples() noexcept {
    if (deferredSamples.empty()) return;
    const uint64_t now = mixCount.load(std::memory_order_seq_cst);
    size_t kept = 0;
    for (size_t i = 0; i < deferredSamples.size(); ++i) {
        // Recorded while a buffer was being mixed (odd): safe once the
        // counter has moved on, i.e. that buffer has ended.
        if (now != deferredSamples[i].second)
            freeSample(deferredSamples[i].first);
        else
            deferredSamples[kept++] = deferredSamples[i];
    }
    deferredSamples.resize(kept);
}

void DeviceAudioRt::releaseState() noexcept {
    // No callback runs any more: everything can go at once.
    for (auto& entry : deferredSamples)
        freeSample(entry.first);
    deferredSamples.clear();
    for (auto& entry : samples)
        freeSample(entry.second);
    samples.clear();
    trackCount = 0;
    tracks.reset();
    activeWords.reset();
    activeWordCount = 0;
    mixVoices.reset();
    mixVoiceTracks.reset();
    mixVoiceStates.reset();
}

bool DeviceAudioRt::streamRunning() const {
    if (!rtAudio) return false;
    try {
        return rtAudio->isStreamRunning();
    } catch (...) {
        return false;
    }
}

unsigned DeviceAudioRt::playingTracks() const {
    unsigned count = 0;
    for (uint32_t t = 0; t < trackCount; ++t)
        if (trackStatePlaying(tracks[t].state.load(std::memory_order_acquire))) ++count;
    return count;
}

uint32_t DeviceAudioRt::trackPosition(unsigned index) const {
    if (index >= trackCount) return 0;
    const Track& track = tracks[index];
    const uint32_t generation = trackStateGeneration(track.state.load(std::memory_order_acquire));
    if (track.positionGeneration.load(std::memory_order_acquire) != generation) return 0;
    return track.position.load(std::memory_order_relaxed);
}

void DeviceAudioRt::markActive(unsigned index) noexcept {
    activeWords[index / 64].fetch_or(uint64_t{1} << (index % 64), std::memory_order_seq_cst);
}

void DeviceAudioRt::retireActive(unsigned index) noexcept {
    const uint64_t bit = uint64_t{1} << (index % 64);
    activeWords[index / 64].fetch_and(~bit, std::memory_order_seq_cst);
    // A start sets the bit after it has published playing. If it set the
    // bit before our clear, the load below sees playing and the bit is set
    // again; if it sets it after our clear, the bit simply stays set.
    if (trackStatePlaying(tracks[index].state.load(std::memory_order_seq_cst)))
        activeWords[index / 64].fetch_or(bit, std::memory_order_seq_cst);
}
