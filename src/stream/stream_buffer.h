// StreamBuffer: the frames of one streamed sound, decoded piece by piece
// ahead of the mixer and dropped again behind it.
//
// The buffer is laid out as the whole sound would be in memory: frame k
// of the sample lives at byte k * stride of one reservation of address
// space as long as the sound. Only a window around the mixer's read
// position is ever backed by memory: the decoder writes frames in place
// ahead of it, and the pages the mixer has left behind are handed back to
// the system. So the mixer reads a streamed sound exactly as it reads a
// loaded one, through one data pointer, frame k at k * stride, across a
// loop's wrap and for either side of a disparity, and every renderer
// works on it unchanged. Pages never written read as zeros.
//
// Time is counted in "unrolled" frames: lap * length + frame, so a
// looping sound's frames keep growing across its wraps. Three counters
// cross threads:
// - decoded: frames below it are in place (producer, release);
// - end: the frame at which the sound stops, once known (producer,
//   release), for a file that ends sooner than its headers said or a
//   loop that could not rewind;
// - consumed: where the mixer's next buffer starts (consumer, release);
//   the consumer reads nothing below consumed - behind from then on, so
//   the producer may give those pages back.
//
// Producer: one thread at a time (the script thread while it prefills a
// sound before starting it, then the device's decoding thread). Consumer:
// the mixer. A sound short enough to fit the window is decoded whole
// before it starts and never given back ("resident").
#pragma once

#include "sample/sample_decoder.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class StreamBuffer {
  public:
    // Frames of the window around the read position.
    struct Window {
        uint32_t ahead;  // decoded ahead of the read position
        uint32_t behind; // kept behind it, for the lagging side of a disparity
    };
    static constexpr uint64_t kNoEnd = ~uint64_t{0};

    // Script thread. Reserves the address space for a sound of length
    // frames (the decoder's frames(), which must fit 32 bits) and takes the
    // decoder over; null when the decoder is empty or has no frames, or the
    // reservation fails. Decodes nothing yet. A volume other than 1 scales
    // every decoded value as the sample store scales a 16-bit sample.
    // A stream for a seek starts at frame start (below length): its
    // producer's first fill moves the decoder there, and both sides count
    // from there, as if the frames before had been played.
    static std::unique_ptr<StreamBuffer> create(std::unique_ptr<SampleDecoder> decoder,
                                                uint32_t length, bool looping, Window window,
                                                float volume = 1.0f, uint32_t start = 0);
    ~StreamBuffer();
    StreamBuffer(const StreamBuffer&) = delete;
    StreamBuffer& operator=(const StreamBuffer&) = delete;

    // ---- the shape, fixed at creation ----
    uint32_t length() const { return length_; }
    unsigned channels() const { return channels_; }
    bool looping() const { return looping_; }
    bool resident() const { return resident_; }
    Window window() const { return window_; }
    // The frame both sides started from (a seek's, else 0).
    uint32_t start() const { return start_; }
    // Frame k of the sample is at data() + k * 2 * channels().
    const unsigned char* data() const { return data_; }

    // ---- producer ----
    // Decodes up to maxFrames frames toward the window's front (the whole
    // sound when resident) and gives back the pages behind the window.
    // Returns the frames decoded. Never throws; allocates nothing.
    size_t fill(size_t maxFrames) noexcept;
    // Whether the decoder has nothing more to give.
    bool finished() const { return finished_; }
    // Whether fill has at least chunk frames of room to decode into.
    bool wantsFill(uint64_t chunk) const noexcept;

    // ---- consumer ----
    // Whether every frame the sound has is decoded (a resident sound, once
    // its producer has filled it; always so when it was filled before its
    // sound started).
    bool whole() const {
        return end_.load(std::memory_order_acquire) != kNoEnd ||
               decoded_.load(std::memory_order_acquire) >= length_;
    }
    uint64_t decoded() const { return decoded_.load(std::memory_order_acquire); }
    uint64_t end() const { return end_.load(std::memory_order_acquire); }
    // Where the consumer's next buffer starts, unrolled.
    uint64_t consumed() const { return consumedByConsumer; }
    // The consumer moved to position (a frame of the sample) after a
    // buffer that started at the frame consumed() % length().
    void advanceConsumer(uint32_t position) noexcept;
    // Output frames the consumer could not play (decoding fell behind, or
    // a disparity reached behind the window).
    uint64_t missedFrames() const { return missedFrames_.load(std::memory_order_relaxed); }
    void countMissed(uint32_t frames) noexcept;
    // Bytes of the reservation backed by memory now (for tests).
    size_t residentBytes() const;

  private:
    StreamBuffer(std::unique_ptr<SampleDecoder> decoder, unsigned char* data, size_t mapBytes,
                 uint32_t length, bool looping, Window window, float volume, uint32_t start);
    void release(uint64_t below) noexcept;
    void finish(uint64_t endFrame) noexcept;

    std::unique_ptr<SampleDecoder> decoder;
    unsigned char* data_;
    size_t mapBytes;
    const uint32_t length_;
    const unsigned channels_;
    const size_t stride;
    const bool looping_;
    const bool resident_;
    const Window window_;
    const float volume;
    const uint32_t start_;

    // Producer's own.
    uint64_t decodedByProducer = 0; // unrolled
    uint32_t decodeFrame = 0;       // frame of the sample the decoder is at
    uint64_t released = 0;          // unrolled: pages below it have been given back
    bool finished_ = false;
    bool seekPending = false; // the decoder is still to be moved to decodeFrame

    // Consumer's own.
    uint64_t consumedByConsumer = 0;

    std::atomic<uint64_t> decoded_{0};
    std::atomic<uint64_t> end_{kNoEnd};
    std::atomic<uint64_t> consumed_{0};
    std::atomic<uint64_t> missedFrames_{0};
};

static_assert(std::atomic<uint64_t>::is_always_lock_free, "stream counters must be lock-free");
