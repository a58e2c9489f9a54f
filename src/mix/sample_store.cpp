// SampleStore: ids, copies, and freeing at once or deferred.

#include "mix/sample_store.h"

#include "mix/deferred_free.h"
#include "mix/mixer.h"
#include "mix/track_table.h"
#include "sample/audio_sample.h"

#include <memory>
#include <thread>

SampleStore::SampleStore(const std::atomic<uint64_t>& buffers, Mixer* mixer)
    : mixCount(buffers), tails(mixer) {
    // Room for a few deferred samples keeps remove from allocating in the
    // common case.
    waiting.reserve(16);
}

SampleStore::~SampleStore() {
    clear();
}

unsigned SampleStore::add(const AudioSample& sample, float volume) {
    return take(std::unique_ptr<AudioSample>(new AudioSample(sample)), volume);
}

// The record is converted in place and kept: a loaded 16-bit record at
// volume 1.0 is stored as it came, without a second copy of its samples.
unsigned SampleStore::take(std::unique_ptr<AudioSample> copy, float volume) {
    freeDeferred();
    if (!copy) return 0;
    if (volume != 1.0f) copy->volume(volume);
    copy->bitsPerSample(16);
    const uint32_t id = counter + 1;
    // May throw: nothing is stored then. An id still in use (the counter
    // has gone once round) is not overwritten.
    if (!samples.emplace(id, copy.get()).second) return 0;
    copy.release();
    counter = id;
    return id;
}

unsigned SampleStore::addStreamed(const AudioSample& shape, StreamSource source) {
    freeDeferred();
    std::unique_ptr<AudioSample> record(
        new AudioSample(nullptr, shape.size, shape.channels, shape.sampleRate, 16));
    const uint32_t id = counter + 1;
    if (samples.count(id)) return 0;
    auto entry = sources.emplace(id, std::move(source));
    if (!entry.second) return 0;
    try {
        samples.emplace(id, record.get());
    } catch (...) {
        sources.erase(entry.first);
        throw;
    }
    record.release();
    counter = id;
    return id;
}

const StreamSource* SampleStore::findStreamed(unsigned id) const {
    auto it = sources.find(id);
    return it == sources.end() ? nullptr : &it->second;
}

unsigned SampleStore::streamedFrom(const HeldBytes* bytes) const noexcept {
    for (const auto& entry : sources)
        if (entry.second.bytes == bytes) return entry.first;
    return 0;
}

bool SampleStore::remove(unsigned id, TrackTable& tracks) {
    freeDeferred();
    auto it = samples.find(id);
    if (it == samples.end()) return false;
    AudioSample* record = it->second;

    tracks.stopSample(record);
    if (id == counter) --counter;
    samples.erase(it);
    sources.erase(id);

    // Store (the stops above) then load (the counter): both seq_cst, so a
    // buffer that starts after this load sees the tracks stopped, and one
    // running now (odd count) may still read the sample. A sound heard in
    // the last buffer plays on as a tail, which reads it too.
    const uint64_t mixing = mixCount.load(std::memory_order_seq_cst);
    if ((mixing & 1) == 0 && !tailReads(record)) {
        freeRecord(record);
        return true;
    }
    try {
        waiting.emplace_back(record, mixing);
    } catch (...) {
        // No room to defer: wait for the running buffer to end instead,
        // dropping the tails, which might wait for buffers that never come.
        if (tails) {
            while (!tails->dropTails())
                std::this_thread::yield();
        } else {
            while (mixCount.load(std::memory_order_seq_cst) == mixing)
                std::this_thread::yield();
        }
        freeRecord(record);
    }
    return true;
}

const AudioSample* SampleStore::find(unsigned id) const {
    auto it = samples.find(id);
    return it == samples.end() ? nullptr : it->second;
}

void SampleStore::freeDeferred(bool tailsDropped) noexcept {
    releaseDeferred(
        waiting, mixCount, [this](AudioSample* record) { freeRecord(record); },
        [this, tailsDropped](const AudioSample* record) {
            return !tailsDropped && tailReads(record);
        });
}

bool SampleStore::tailReads(const AudioSample* sample) const noexcept {
    return tails && tails->mayRead(sample->data);
}

void SampleStore::clear() noexcept {
    for (auto& entry : waiting)
        freeRecord(entry.first);
    waiting.clear();
    for (auto& entry : samples)
        freeRecord(entry.second);
    samples.clear();
    sources.clear();
}

void SampleStore::freeRecord(AudioSample* sample) noexcept {
    if (!sample) return;
    delete sample;
    ++freedCount;
}
