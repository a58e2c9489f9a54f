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
    : m_decoder(std::move(decoder)), m_data(data), m_mapBytes(mapBytes), m_length(length),
      m_channels(m_decoder->channels()), m_stride(2 * static_cast<size_t>(m_channels)),
      m_looping(looping),
      // Laps never meet in the reservation while the window (with a page
      // of slack on either side) is shorter than the sound; a sound that
      // fits the window stays whole instead.
      m_resident(static_cast<uint64_t>(length) * 2 * m_channels <=
                 (static_cast<uint64_t>(window.ahead) + window.behind) * 2 * m_channels +
                     4 * pageBytes()),
      m_window(window), m_volume(volume) {
    // A resident sound is decoded whole from frame 0 whatever its start; a
    // streamed one from its start, where its consumer begins.
    m_consumedByConsumer = start;
    m_consumed.store(start, std::memory_order_relaxed);
    if (start != 0 && !m_resident) {
        m_decodedByProducer = start;
        m_decodeFrame = start;
        m_released = start;
        m_seekPending = true;
        m_decoded.store(start, std::memory_order_relaxed);
    }
    if (m_looping && !m_resident) {
        // On its first lap a looping sound's lagging side reads the end of
        // the sample, which is not decoded yet: map those pages (as zeros)
        // now, so that the mixer never takes a fault there.
        const size_t tail = static_cast<size_t>(m_window.behind) * m_stride + 2 * pageBytes();
        const size_t from = roundDown(m_mapBytes > tail ? m_mapBytes - tail : 0, pageBytes());
        volatile unsigned char sink = 0;
        for (size_t b = from; b < m_mapBytes; b += pageBytes())
            sink = sink + *static_cast<volatile unsigned char*>(m_data + b);
        (void)sink;
    }
}

StreamBuffer::~StreamBuffer() {
    reserved_memory::free(m_data, m_mapBytes);
}

bool StreamBuffer::wantsFill(uint64_t chunk) const noexcept {
    if (m_finished) return false;
    if (m_resident) return true;
    const uint64_t target = m_consumed.load(std::memory_order_acquire) + m_window.ahead;
    return m_decodedByProducer + chunk <= target;
}

void StreamBuffer::finish(uint64_t endFrame) noexcept {
    m_finished = true;
    m_end.store(endFrame, std::memory_order_release);
}

size_t StreamBuffer::fill(size_t maxFrames) noexcept {
    const uint64_t consumed = m_consumed.load(std::memory_order_acquire);
    size_t done = 0;
    if (m_seekPending && !m_finished) {
        // The decoding thread's first fill: the seek itself.
        m_seekPending = false;
        if (!m_decoder->seek(m_decodeFrame)) finish(m_decodedByProducer);
    }
    if (!m_finished) {
        const uint64_t target = m_resident ? m_length : consumed + m_window.ahead;
        while (!m_finished && m_decodedByProducer < target && done < maxFrames) {
            if (m_decodeFrame == m_length) {
                // A resident loop plays on from memory; a streamed one
                // decodes its next lap into the same places.
                if (!m_looping) {
                    finish(m_decodedByProducer);
                } else if (m_resident) {
                    m_finished = true;
                } else if (!m_decoder->rewind()) {
                    finish(m_decodedByProducer);
                } else {
                    m_decodeFrame = 0;
                }
                continue;
            }
            const uint64_t room =
                std::min<uint64_t>(m_length - m_decodeFrame, target - m_decodedByProducer);
            const size_t want = static_cast<size_t>(std::min<uint64_t>(room, maxFrames - done));
            int16_t* out = reinterpret_cast<int16_t*>(m_data + m_decodeFrame * m_stride);
            const size_t got = std::min(m_decoder->read(out, want), want);
            if (m_volume != 1.0f) scale(out, got * m_channels, m_volume);
            m_decodeFrame += static_cast<uint32_t>(got);
            m_decodedByProducer += got;
            done += got;
            m_decoded.store(m_decodedByProducer, std::memory_order_release);
            // Fewer frames than asked before the sample's end: the file
            // ended early or turned unreadable, and the sound ends here.
            if (got < want) finish(m_decodedByProducer);
        }
    }
    if (!m_resident && consumed > m_window.behind) release(consumed - m_window.behind);
    return done;
}

void StreamBuffer::release(uint64_t below) noexcept {
    // The page holding the previous limit still had frames in use; it is
    // given back with this range, which starts at that page.
    while (m_released < below) {
        const uint64_t lapStart = m_released / m_length * m_length;
        const uint64_t lapEnd = lapStart + m_length;
        const uint64_t to = std::min(below, lapEnd);
        const size_t from =
            roundDown(static_cast<size_t>(m_released - lapStart) * m_stride, pageBytes());
        const size_t until =
            to == lapEnd ? m_mapBytes
                         : roundDown(static_cast<size_t>(to - lapStart) * m_stride, pageBytes());
        if (until > from) reserved_memory::discard(m_data + from, until - from);
        m_released = to;
    }
}

void StreamBuffer::advanceConsumer(uint32_t position) noexcept {
    uint64_t next = position;
    if (m_looping) {
        const uint64_t lapStart = m_consumedByConsumer / m_length * m_length;
        const uint32_t was = static_cast<uint32_t>(m_consumedByConsumer - lapStart);
        // A buffer moves a streamed loop by less than a lap, so a smaller
        // position is the next lap. A resident loop may wrap more often;
        // its laps only matter for an early end, met on its first lap.
        next = lapStart + position + (position < was ? m_length : 0);
    }
    m_consumedByConsumer = next;
    m_consumed.store(next, std::memory_order_release);
}

void StreamBuffer::countMissed(uint32_t frames) noexcept {
    m_missedFrames.store(m_missedFrames.load(std::memory_order_relaxed) + frames,
                         std::memory_order_relaxed);
}

size_t StreamBuffer::residentBytes() const {
    return reserved_memory::residentPages(m_data, m_mapBytes) * pageBytes();
}
