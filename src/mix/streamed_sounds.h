// StreamedSounds: the device's streams, one per playing sound of a
// streamed sample, with the decoding thread that fills them.
//
// Script thread only. A sound's stream is opened and its first stretch
// decoded before the sound starts (so it starts at the next buffer, as a
// loaded sample's sound does), then handed to the decoding thread. The
// next sound of a switch (armed) is opened only: the decoding thread
// decodes its first stretch before any other stream's, and the sound
// starts with the first buffer after that, so that the play returns at
// once while the mixer holds the sound cut before it. The stream is
// retired once its track no longer plays that sound (it ended, was
// stopped, or its sample destroyed), and freed, and only then taken off
// the decoding thread, once no buffer that could have read it is still
// being mixed and no tail or held cut may read it, as destroyed samples
// are.
#pragma once

#include "mix/sound_ref.h"
#include "stream/decoding_thread.h"
#include "stream/stream_buffer.h"
#include "stream/stream_source.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class AudioSample;
class Mixer;
class TrackTable;

class StreamedSounds {
  public:
    // Windows, in seconds: decoded ahead of the read position (at the
    // sample's rate, times the pitch above 1), all of it before the sound
    // starts, so that it outlasts a slow read of another stream from the
    // start; and kept behind it for a disparity (at the output rate, as
    // disparity shifts count).
    static constexpr double kAheadSeconds = 0.75;
    static constexpr double kBehindSeconds = 0.25;

    // Opens a sound file for decoding piece by piece (openSampleDecoder;
    // tests give their own).
    using Opener = std::unique_ptr<SampleDecoder> (*)(const std::string& fileName);

    // Streams whose buffers the mixer counting mixCount may read, and the
    // tails of that mixer, when given, after their sounds are cut.
    explicit StreamedSounds(const std::atomic<uint64_t>& mixCount, Opener opener = nullptr,
                            DecodingThread::Pace pace = {}, const Mixer* tails = nullptr);
    // Stops the decoding thread and frees every stream: only once no buffer
    // can be mixed any more.
    ~StreamedSounds();
    StreamedSounds(const StreamedSounds&) = delete;
    StreamedSounds& operator=(const StreamedSounds&) = delete;

    // Starts a sound of the streamed sample record (its shape) from source
    // on the lowest free track of tracks, as TrackTable::start starts a
    // loaded one, with a new stream whose start is decoded first (on the
    // decoding thread when armed); the sound id, or 0 when no track is free
    // or the file cannot be opened again (or is no longer the one the
    // sample was made from).
    unsigned start(TrackTable& tracks, const AudioSample& record, const StreamSource& source,
                   float volumeLeft, float volumeRight, float disparity, float pitch, bool looping,
                   uint32_t outputRate, uint32_t fadeIn = 0, bool armed = false);
    // Moves the streamed sound named (by id or handle) to frame of its
    // sample (below its length): the track is given a new stream of the
    // same file, whose decoder the decoding thread moves there and fills,
    // so this thread opens the file but decodes nothing; the sound is
    // silent until the first frames are in. The old stream is retired.
    // False when the sound named does not play, is not streamed, or the new
    // stream cannot be opened (nothing changed then).
    bool seek(TrackTable& tracks, SoundRef sound, uint32_t frame);
    // Retires the streams whose tracks have left their sounds, and frees
    // the retired ones no running buffer can see, nor a tail (unless
    // tailsDropped: Mixer::dropTails said none reads).
    void sweep(const TrackTable& tracks, bool tailsDropped = false) noexcept;

    // Streams of playing sounds, and retired ones not freed yet.
    size_t live() const { return playing.size(); }
    size_t retired() const { return waiting.size(); }
    // Output frames the sounds could not play because their decoding fell
    // behind, all streams so far together.
    uint64_t missedFrames() const;
    // Those of the sound playing on track index, while it plays.
    uint64_t missedFrames(unsigned index) const;
    // What the sound of generation on track index decodes from, or null
    // when that sound is not streamed (or has been retired).
    const StreamSource* source(unsigned index, uint32_t generation) const;

  private:
    // A new stream of source for one sound from frame start, decoded there
    // first unless it is not to be primed (then the decoding thread decodes
    // all of it: a seek's stream); null when the file cannot be opened
    // again or differs from frames frames of channels channels. speed:
    // sample frames per output frame.
    std::shared_ptr<StreamBuffer> open(const StreamSource& source, uint32_t frames,
                                       unsigned channels, bool looping, float speed,
                                       uint32_t outputRate, uint32_t start = 0, bool prime = true);
    // The stream of the sound of generation on track index, kept filled
    // until the track leaves that sound.
    struct Playing {
        unsigned index;
        uint32_t generation;
        std::shared_ptr<StreamBuffer> stream;
        // What a seek opens again.
        StreamSource source;
        float speed;
        uint32_t outputRate;
    };
    // Frees stream once no buffer (nor a held cut) can read it, taking it
    // off the decoding thread then. Room in waiting reserved.
    void retire(std::shared_ptr<StreamBuffer> stream) noexcept;
    // Takes stream off the decoding thread and frees it.
    void release(std::shared_ptr<StreamBuffer>& stream) noexcept;
    void freeRetired(bool tailsDropped = false) noexcept;
    bool tailReads(const StreamBuffer& stream) const noexcept;

    const std::atomic<uint64_t>& mixCount;
    const Mixer* const tails;
    const Opener opener;
    const DecodingThread::Pace pace;
    std::vector<Playing> playing;
    // Retired streams and the buffer count seen right after their tracks
    // were found done.
    std::vector<std::pair<std::shared_ptr<StreamBuffer>, uint64_t>> waiting;
    uint64_t missedRetired = 0;
    // Started with the first stream.
    std::unique_ptr<DecodingThread> thread;
};
