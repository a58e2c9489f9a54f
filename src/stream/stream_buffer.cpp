// StreamBuffer: the sparse reservation, the producer's fill and give-back,
// the consumer's counters.

#include "stream/stream_buffer.h"

#include "sample/sample_conversion.h"
#include "stream/reserved_memory.h"

#include <algorithm>
#include <new>

namespace {

using reserved_memory::pageBytes;

size_t roundDown(size_t bytes, size_t page) {
    return bytes / page * page;
}

size_t roundUp(size_t bytes, size_t page) {
    return (bytes + page - 1) / page * page;
}

// A load volume on 16-bit values, exactly as the sample store scales a
// 16-bit record.
void scale(int16_t* values, size_t count, float factor) {
    for (size_t i = 0; i < count; ++i)
        values[i] =
            static_cast<int16_t>(sample_conversion::scaleClamped(values[i], factor, -32768, 32767));
}

} // namespace

std::unique_ptr<StreamBuffer> StreamBuffer::create(std::unique_ptr<SampleDecoder> decoder,
                                                   uint32_t length, bool looping, Window window,
                                                   float volume, uint32_t start) {
    if (!decoder || length == 0 || decoder->channels() == 0 || start >= length) return nullptr;
    const size_t stride = 2 * static_cast<size_t>(decoder->channels());
    if (static_cast<uint64_t>(length) > SIZE_MAX / stride - pageBytes()) return nullptr;
    const size_t mapBytes = roundUp(static_cast<size_t>(length) * stride, pageBytes());
    unsigned char* map = reserved_memory::reserve(mapBytes);
    if (!map) return nullptr;
    std::unique_ptr<StreamBuffer> buffer(new (std::nothrow) StreamBuffer(
        std::move(decoder), map, mapBytes, length, looping, window, volume, start));
    if (!buffer) {
        reserved_memory::free(map, mapBytes);
        return nullptr;
    }
    return buffer;
}

StreamBuffer::StreamBuffer(std::unique_ptr<SampleDecoder> decoder, unsigned char* data,
                           size_t mapBytes, uint32_t length, bool looping, Window window,
                           float volume, uint32_t start)
    : decoder(std::move(decoder)), data_(data), mapBytes(mapBytes), length_(length),
      channels_(this->decoder->channels()), stride(2 * static_cast<size_t>(channels_)),
      looping_(looping),
      // Laps never meet in the reservation while the window (with a page
      // of slack on either side) is shorter than the sound; a sound that
      // fits the window stays whole instead.
      resident_(static_cast<uint64_t>(length) * 2 * channels_ <=
                (static_cast<uint64_t>(window.ahead) + window.behind) * 2 * channels_ +
                    4 * pageBytes()),
      window_(window), volume(volume), start_(start) {
    // A resident sound is decoded whole from frame 0 whatever its start; a
    // streamed one from its start, where its consumer begins.
    consumedByConsumer = start;
    consumed_.store(start, std::memory_order_relaxed);
    if (start != 0 && !resident_) {
        decodedByProducer = start;
        decodeFrame = start;
        released = start;
        seekPending = true;
        decoded_.store(start, std::memory_order_relaxed);
    }
    if (looping_ && !resident_) {
        // On its first lap a looping sound's lagging side reads the end of
        // the sample, which is not decoded yet: map those pages (as zeros)
        // now, so that the mixer never takes a fault there.
        const size_t tail = static_cast<size_t>(window_.behind) * stride + 2 * pageBytes();
        const size_t from = roundDown(mapBytes > tail ? mapBytes - tail : 0, pageBytes());
        volatile unsigned char sink = 0;
        for (size_t b = from; b < mapBytes; b += pageBytes())
            sink = sink + *static_cast<volatile unsigned char*>(data_ + b);
        (void)sink;
    }
}

StreamBuffer::~StreamBuffer() {
    reserved_memory::free(data_, mapBytes);
}

bool StreamBuffer::wantsFill(uint64_t chunk) const noexcept {
    if (finished_) return false;
    if (resident_) return true;
    const uint64_t target = consumed_.load(std::memory_order_acquire) + window_.ahead;
    return decodedByProducer + chunk <= target;
}

void StreamBuffer::finish(uint64_t endFrame) noexcept {
    finished_ = true;
    end_.store(endFrame, std::memory_order_release);
}

size_t StreamBuffer::fill(size_t maxFrames) noexcept {
    const uint64_t consumed = consumed_.load(std::memory_order_acquire);
    size_t done = 0;
    if (seekPending && !finished_) {
        // The decoding thread's first fill: the seek itself.
        seekPending = false;
        if (!decoder->seek(decodeFrame)) finish(decodedByProducer);
    }
    if (!finished_) {
        const uint64_t target = resident_ ? length_ : consumed + window_.ahead;
        while (!finished_ && decodedByProducer < target && done < maxFrames) {
            if (decodeFrame == length_) {
                // A resident loop plays on from memory; a streamed one
                // decodes its next lap into the same places.
                if (!looping_) {
                    finish(decodedByProducer);
                } else if (resident_) {
                    finished_ = true;
                } else if (!decoder->rewind()) {
                    finish(decodedByProducer);
                } else {
                    decodeFrame = 0;
                }
                continue;
            }
            const uint64_t room =
                std::min<uint64_t>(length_ - decodeFrame, target - decodedByProducer);
            const size_t want = static_cast<size_t>(std::min<uint64_t>(room, maxFrames - done));
            int16_t* out = reinterpret_cast<int16_t*>(data_ + decodeFrame * stride);
            const size_t got = std::min(decoder->read(out, want), want);
            if (volume != 1.0f) scale(out, got * channels_, volume);
            decodeFrame += static_cast<uint32_t>(got);
            decodedByProducer += got;
            done += got;
            decoded_.store(decodedByProducer, std::memory_order_release);
            // Fewer frames than asked before the sample's end: the file
            // ended early or turned unreadable, and the sound ends here.
            if (got < want) finish(decodedByProducer);
        }
    }
    if (!resident_ && consumed > window_.behind) release(consumed - window_.behind);
    return done;
}

void StreamBuffer::release(uint64_t below) noexcept {
    // The page holding the previous limit still had frames in use; it is
    // given back with this range, which starts at that page.
    while (released < below) {
        const uint64_t lapStart = released / length_ * length_;
        const uint64_t lapEnd = lapStart + length_;
        const uint64_t to = std::min(below, lapEnd);
        const size_t from =
            roundDown(static_cast<size_t>(released - lapStart) * stride, pageBytes());
        const size_t until =
            to == lapEnd ? mapBytes
                         : roundDown(static_cast<size_t>(to - lapStart) * stride, pageBytes());
        if (until > from) reserved_memory::discard(data_ + from, until - from);
        released = to;
    }
}

void StreamBuffer::advanceConsumer(uint32_t position) noexcept {
    uint64_t next = position;
    if (looping_) {
        const uint64_t lapStart = consumedByConsumer / length_ * length_;
        const uint32_t was = static_cast<uint32_t>(consumedByConsumer - lapStart);
        // A buffer moves a streamed loop by less than a lap, so a smaller
        // position is the next lap. A resident loop may wrap more often;
        // its laps only matter for an early end, met on its first lap.
        next = lapStart + position + (position < was ? length_ : 0);
    }
    consumedByConsumer = next;
    consumed_.store(next, std::memory_order_release);
}

void StreamBuffer::countMissed(uint32_t frames) noexcept {
    missedFrames_.store(missedFrames_.load(std::memory_order_relaxed) + frames,
                        std::memory_order_relaxed);
}

size_t StreamBuffer::residentBytes() const {
    return reserved_memory::residentPages(data_, mapBytes) * pageBytes();
}
