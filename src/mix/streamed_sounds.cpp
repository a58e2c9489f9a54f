// StreamedSounds: opening a sound's stream, handing it to the decoding
// thread, and retiring it when its sound is over.

#include "mix/streamed_sounds.h"

#include "mix/deferred_free.h"
#include "mix/mixer.h"
#include "mix/track_table.h"
#include "sample/audio_sample.h"
#include "sample/byte_source.h"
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
                               DecodingThread::Pace p, const Mixer* mixer)
    : mixCount(buffers), tails(mixer), opener(open ? open : openSampleDecoder), pace(p) {}

StreamedSounds::~StreamedSounds() {
    // The thread first: it may be decoding into one of the streams.
    thread.reset();
    playing.clear();
    waiting.clear();
}

std::shared_ptr<StreamBuffer> StreamedSounds::open(const StreamSource& source, uint32_t frames,
                                                   unsigned channels, bool looping, float pitch,
                                                   uint32_t outputRate, uint32_t start,
                                                   bool prime) {
    // Bytes in memory are read in place through a source of their own.
    std::unique_ptr<SampleDecoder> decoder =
        source.bytes ? openSourceDecoder(memorySource(*source.bytes), source.extension)
                     : opener(source.fileName);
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
        StreamBuffer::create(std::move(decoder), frames, looping, window, source.volume, start));
    if (!stream) return nullptr;
    // A seek's stream is filled on the decoding thread alone.
    if (prime) stream->fill(SIZE_MAX);
    return stream;
}

unsigned StreamedSounds::start(TrackTable& tracks, const AudioSample& record,
                               const StreamSource& source, float volumeLeft, float volumeRight,
                               float disparity, float pitch, bool looping, uint32_t outputRate,
                               uint32_t fadeIn, bool armed) {
    sweep(tracks);
    // No decoder is opened for a sound that finds no free track.
    if (tracks.playing() >= tracks.size() || record.channels == 0) return 0;
    // Everything that can fail comes before the sound starts: once the
    // mixer may read the stream, it must be kept until it is retired.
    const float speed = outputRate ? std::fabs(pitch) * static_cast<float>(record.sampleRate) /
                                         static_cast<float>(outputRate)
                                   : 1.0f;
    Playing sound{0, 0, nullptr, StreamSource{}, speed, outputRate};
    try {
        playing.reserve(playing.size() + 1);
        // Every playing stream, and one a seek replaces, may wait at once.
        waiting.reserve(waiting.size() + 2 * playing.size() + 2);
        if (!thread) thread.reset(new DecodingThread(pace));
        sound.source = source;
    } catch (...) {
        return 0;
    }
    // The file is opened here, so that a play that cannot open it fails.
    // Its first stretch is decoded here too, so that the sound starts at
    // the next buffer as a loaded one does, unless the sound is armed (the
    // next of a switch): then the decoding thread decodes it, first in its
    // turn, the play returns at once, and the sound starts with the first
    // buffer after its first frames are in (silent and held at frame 0
    // until then, while the mixer holds the cut sound).
    sound.stream = open(source, record.size / record.channels / 2, record.channels, looping, speed,
                        outputRate, 0, !armed);
    if (!sound.stream) return 0;
    try {
        thread->add(sound.stream);
    } catch (...) {
        return 0;
    }
    const unsigned id = tracks.start(&record, volumeLeft, volumeRight, disparity, pitch, looping,
                                     sound.stream.get(), fadeIn, armed);
    if (id == 0) {
        thread->remove(sound.stream.get()); // the mixer never saw the stream
        return 0;
    }
    const uint32_t state = tracks.track(id - 1).state.load(std::memory_order_seq_cst);
    sound.index = id - 1;
    sound.generation = trackStateGeneration(state);
    playing.push_back(std::move(sound)); // room reserved above
    return id;
}

bool StreamedSounds::seek(TrackTable& tracks, SoundRef named, uint32_t frame) {
    sweep(tracks);
    const unsigned index = named.id - 1;
    Playing* sound = nullptr;
    for (Playing& p : playing)
        if (p.index == index) sound = &p;
    if (!sound) return false;
    const StreamBuffer& old = *sound->stream;
    try {
        waiting.reserve(waiting.size() + 2 * playing.size() + 2);
    } catch (...) {
        return false;
    }
    std::shared_ptr<StreamBuffer> stream =
        open(sound->source, old.length(), old.channels(), old.looping(), sound->speed,
             sound->outputRate, frame, false);
    if (!stream) return false;
    try {
        thread->add(stream);
    } catch (...) {
        return false;
    }
    if (!tracks.seek(named, frame, stream.get())) {
        thread->remove(stream.get());
        return false;
    }
    std::shared_ptr<StreamBuffer> replaced = std::move(sound->stream);
    sound->stream = std::move(stream);
    retire(std::move(replaced));
    return true;
}

void StreamedSounds::retire(std::shared_ptr<StreamBuffer> stream) noexcept {
    // The track was seen done with it (seq_cst) before this load: a buffer
    // that starts later does not mix the stream; one running now may, and
    // so may the tail of a sound cut while it was heard, or a held cut, for
    // longer: it stays filled while it waits.
    const uint64_t mixing = mixCount.load(std::memory_order_seq_cst);
    if ((mixing & 1) == 0 && !tailReads(*stream)) {
        release(stream);
    } else {
        waiting.emplace_back(std::move(stream), mixing); // room reserved
    }
}

void StreamedSounds::release(std::shared_ptr<StreamBuffer>& stream) noexcept {
    if (thread) thread->remove(stream.get());
    missedRetired += stream->missedFrames();
    stream.reset();
}

void StreamedSounds::sweep(const TrackTable& tracks, bool tailsDropped) noexcept {
    freeRetired(tailsDropped);
    size_t kept = 0;
    for (size_t i = 0; i < playing.size(); ++i) {
        Playing& p = playing[i];
        const uint32_t state = tracks.track(p.index).state.load(std::memory_order_seq_cst);
        if (trackStatePlaying(state) && trackStateGeneration(state) == p.generation) {
            if (kept != i) playing[kept] = std::move(p);
            ++kept;
            continue;
        }
        retire(std::move(p.stream)); // room reserved in start
    }
    playing.resize(kept);
}

void StreamedSounds::freeRetired(bool tailsDropped) noexcept {
    releaseDeferred(
        waiting, mixCount, [this](std::shared_ptr<StreamBuffer>& stream) { release(stream); },
        [this, tailsDropped](const std::shared_ptr<StreamBuffer>& stream) {
            return !tailsDropped && tailReads(*stream);
        });
}

bool StreamedSounds::tailReads(const StreamBuffer& stream) const noexcept {
    return tails && tails->mayRead(stream.data());
}

uint64_t StreamedSounds::missedFrames() const {
    uint64_t n = missedRetired;
    for (const Playing& p : playing)
        n += p.stream->missedFrames();
    for (const auto& w : waiting)
        n += w.first->missedFrames();
    return n;
}

const StreamSource* StreamedSounds::source(unsigned index, uint32_t generation) const {
    for (const Playing& p : playing)
        if (p.index == index && p.generation == generation) return &p.source;
    return nullptr;
}

uint64_t StreamedSounds::missedFrames(unsigned index) const {
    for (const Playing& p : playing)
        if (p.index == index) return p.stream->missedFrames();
    return 0;
}
