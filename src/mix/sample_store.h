// SampleStore: the device's private 16-bit copies of the samples scripts
// load, known by ids from a per-store counter, and the deferred freeing of
// destroyed samples that a buffer being mixed may still read. Script
// thread only; it reads the mixer's buffer counter to know when a sample
// is out of the mixer's sight (see docs/DESIGN.md).
#pragma once

#include "stream/stream_source.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class AudioSample;
class HeldBytes;
class Mixer;
class TrackTable;

class SampleStore {
  public:
    // A store whose samples the mixer counting mixCount may read, and the
    // tails of that mixer, when given, after their sounds are cut.
    explicit SampleStore(const std::atomic<uint64_t>& mixCount, Mixer* tails = nullptr);
    // Frees everything (clear): only once no buffer can be mixed any more.
    ~SampleStore();
    SampleStore(const SampleStore&) = delete;
    SampleStore& operator=(const SampleStore&) = delete;

    // Stores a 16-bit copy of sample, scaled by volume; its id, or 0 when
    // the next id is still in use. May throw (nothing is stored then).
    unsigned add(const AudioSample& sample, float volume);
    // Stores the record itself, brought to 16 bits and scaled in place, as
    // add stores a copy; its id, or 0 (the record is then freed).
    unsigned take(std::unique_ptr<AudioSample> sample, float volume);
    // Stores a streamed sample: shape is its record without frames (null
    // data, the size its frames would take at 16 bits, its channels and
    // rate), which find answers as for a loaded sample, and source says
    // where its sounds decode from. Its id, or 0 as for add. May throw.
    unsigned addStreamed(const AudioSample& shape, StreamSource source);
    // The streamed sample's source, or null for a loaded or unknown one.
    const StreamSource* findStreamed(unsigned id) const;
    // The id of a streamed sample whose sounds read bytes, or 0.
    unsigned streamedFrom(const HeldBytes* bytes) const noexcept;
    // Stops every track of tracks that plays the sample, forgets it and
    // frees it, at once or once the buffer being mixed has ended and no
    // tail reads it; false for an unknown id.
    bool remove(unsigned id, TrackTable& tracks);
    // The stored sample, or null. Frees nothing.
    const AudioSample* find(unsigned id) const;
    // Frees the deferred samples that no running buffer can see any more,
    // nor a tail (unless tailsDropped: Mixer::dropTails said none reads).
    void freeDeferred(bool tailsDropped = false) noexcept;
    // Frees every stored and deferred sample at once. Only once no buffer
    // can be mixed any more.
    void clear() noexcept;

    // Samples stored, waiting to be freed, and freed so far.
    std::size_t size() const { return samples.size(); }
    std::size_t deferred() const { return waiting.size(); }
    uint64_t freed() const { return freedCount; }

  private:
    // Frees one sample record (and its data); the only place that does.
    void freeRecord(AudioSample* sample) noexcept;
    // Whether a tail may read the sample's frames.
    bool tailReads(const AudioSample* sample) const noexcept;

    const std::atomic<uint64_t>& mixCount;
    Mixer* const tails;
    std::map<uint32_t, AudioSample*> samples;
    // The streamed ones among them (script thread only, so forgotten at
    // once on remove).
    std::map<uint32_t, StreamSource> sources;
    uint32_t counter = 0;
    // Destroyed samples waiting for the buffer that may read them to end,
    // with the value of mixCount seen right after they were unpublished.
    std::vector<std::pair<AudioSample*, uint64_t>> waiting;
    uint64_t freedCount = 0;
};
