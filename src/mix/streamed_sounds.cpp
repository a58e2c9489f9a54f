// StreamedSounds: opening a sound's stream, handing it to the decoding
// thread, and retiring it when its sound is over.

#include "mix/streamed_sounds.h"

#include "mix/track_table.h"
#include "sample/audio_sample.h"
#include "sample/format_table.h"
#include "sample/sample_decoder.h"

#include <algorithm>
#include <cmath>

namespace {

uint32_t framesOf(double seconds, double rate) {
    const double frames = std::ceil(seconds * rate);
    return frames > 1e9 ? 1000000000u : static_cast<uint32_t>(frames);
}

} // namespace

StreamedSounds::StreamedSounds(const std::atomic<uint64_t>& buffers, Opener open,
                               DecodingThread::Pace p)
    : mixCount(buffers), opener(open ? open : openSampleDecoder), pace(p) {}

StreamedSounds::~StreamedSounds() {
    // The thread first: it may be decoding into one of the streams.
    thread.reset();
    playing.clear();
    waiting.clear();
}

std::shared_ptr<StreamBuffer> StreamedSounds::open(const StreamSource& source, uint32_t frames,
                                                   unsigned channels, bool looping, float pitch,
                                                   uint32_t outputRate) {
    std::unique_ptr<SampleDecoder> decoder = opener(source.fileName);
    // The file must still be the one the sample was made from.
    if (!decoder || decoder->frames() != frames || decoder->channels() != channels) return nullptr;
    // A sound played faster reads its window sooner: it gets a longer one,
    // up to four times.
    const double speed = pitch > 1.0f ? std::min(4.0, static_cast<double>(pitch)) : 1.0;
    const double rate = decoder->rate();
    StreamBuffer::Window window;
    window.ahead = framesOf(kAheadSeconds * speed, rate);
    window.behind = framesOf(kBehindSeconds, outputRate) + 64;
    std::shared_ptr<StreamBuffer> stream(
        StreamBuffer::create(std::move(decoder), frames, looping, window, source.volume));
    if (!stream) return nullptr;
    stream->fill(SIZE_MAX);
    return stream;
}

unsigned StreamedSounds::start(TrackTable& tracks, const AudioSample& record,
                               const StreamSource& source, float volumeLeft, float volumeRight,
                               float disparity, float pitch, bool looping, uint32_t outputRate,
                               uint32_t fadeIn) {
    sweep(tracks);
    // No decoder is opened for a sound that finds no free track.
    if (tracks.playing() >= tracks.size() || record.channels == 0) return 0;
    // Everything that can fail comes before the sound starts: once the
    // mixer may read the stream, it must be kept until it is retired.
    try {
        playing.reserve(playing.size() + 1);
        waiting.reserve(waiting.size() + playing.size() + 1);
        if (!thread) thread.reset(new DecodingThread(pace));
    } catch (...) {
        return 0;
    }
    const float speed = outputRate ? std::fabs(pitch) * static_cast<float>(record.sampleRate) /
                                         static_cast<float>(outputRate)
                                   : 1.0f;
    std::shared_ptr<StreamBuffer> stream = open(source, record.size / record.channels / 2,
                                                record.channels, looping, speed, outputRate);
    if (!stream) return 0;
    const unsigned id = tracks.start(&record, volumeLeft, volumeRight, disparity, pitch, looping,
                                     stream.get(), fadeIn);
    if (id == 0) return 0; // the mixer never saw the stream
    const uint32_t state = tracks.track(id - 1).state.load(std::memory_order_seq_cst);
    adopt(id - 1, trackStateGeneration(state), std::move(stream));
    return id;
}

bool StreamedSounds::adopt(unsigned index, uint32_t generation,
                           std::shared_ptr<StreamBuffer> stream) noexcept {
    // Room reserved by start: kept, and retired with its sound, whatever
    // happens below.
    playing.push_back(Playing{index, generation, stream});
    try {
        thread->add(std::move(stream));
        return true;
    } catch (...) {
        // Not filled: the sound plays what was decoded before it started,
        // then waits until it is stopped.
        return false;
    }
}

void StreamedSounds::sweep(const TrackTable& tracks) noexcept {
    freeRetired();
    size_t kept = 0;
    for (size_t i = 0; i < playing.size(); ++i) {
        Playing& p = playing[i];
        const uint32_t state = tracks.track(p.index).state.load(std::memory_order_seq_cst);
        if (trackStatePlaying(state) && trackStateGeneration(state) == p.generation) {
            if (kept != i) playing[kept] = std::move(p);
            ++kept;
            continue;
        }
        if (thread) thread->remove(p.stream.get());
        // The track was seen done (seq_cst) before this load: a buffer
        // that starts later does not mix the stream; one running now may.
        const uint64_t mixing = mixCount.load(std::memory_order_seq_cst);
        if ((mixing & 1) == 0) {
            missedRetired += p.stream->missedFrames();
            p.stream.reset();
        } else {
            waiting.emplace_back(std::move(p.stream), mixing); // room reserved in adopt
        }
    }
    playing.resize(kept);
}

void StreamedSounds::freeRetired() noexcept {
    if (waiting.empty()) return;
    const uint64_t now = mixCount.load(std::memory_order_seq_cst);
    size_t kept = 0;
    for (size_t i = 0; i < waiting.size(); ++i) {
        if (now != waiting[i].second) {
            missedRetired += waiting[i].first->missedFrames();
            waiting[i].first.reset();
        } else {
            if (kept != i) waiting[kept] = std::move(waiting[i]);
            ++kept;
        }
    }
    waiting.resize(kept);
}

uint64_t StreamedSounds::missedFrames() const {
    uint64_t n = missedRetired;
    for (const Playing& p : playing)
        n += p.stream->missedFrames();
    for (const auto& w : waiting)
        n += w.first->missedFrames();
    return n;
}

uint64_t StreamedSounds::missedFrames(unsigned index) const {
    for (const Playing& p : playing)
        if (p.index == index) return p.stream->missedFrames();
    return 0;
}
