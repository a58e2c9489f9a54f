// OpusDecoder: libopusfile reads the stream through the ByteSource.
#include "sample/opus_decoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <new>

#include "sample/channel_order.h"
#include "sample/ogg_chain_check.h"
#include "sample/opus_packet_mode.h"
#include "sample/whole_file_decode.h"

namespace {

constexpr unsigned kOpusRate = 48000;
// The longest packet, 120 ms: the most frames one read of the library gives.
constexpr size_t kPacketFrames = 5760;
// How far before the frame a seek starts, on top of the 80 ms the library
// decodes before the point it seeks to. CELT's state converges within a
// bounded time, whatever the stream: over 64 CELT streams (2.5 to 20 ms
// frames, 32 to 256 kbit/s, mono, stereo and 5.1, music, speech and tones,
// from opusenc and ffmpeg) and 60 seeks in each, the frames after a
// lead-in of 0.5 s still differed in 13 streams (up to 70 ms after the
// frame), after 0.6 s in 1 (2 ms after it), and after 0.65 s in none. Close
// to twice that: every 0.1 s of it costs about 0.4 ms of decoding here, 3
// under emulation.
constexpr uint64_t kLeadIn = kOpusRate * 6 / 5;

// The library's own float to 16-bit rounding without its dither: to the
// nearest step of 1/32768, clamped.
int16_t to16(float value) {
    const float scaled = std::min(32767.0f, std::max(-32768.0f, value * 32768.0f));
    return static_cast<int16_t>(std::lrint(scaled));
}

int readCallback(void* source, unsigned char* buffer, int bytes) {
    if (bytes <= 0) return 0;
    return static_cast<int>(
        static_cast<ByteSource*>(source)->read(buffer, static_cast<size_t>(bytes)));
}

int seekCallback(void* source, opus_int64 offset, int whence) {
    return static_cast<ByteSource*>(source)->seek(offset, whence) ? 0 : -1;
}

opus_int64 tellCallback(void* source) {
    return static_cast<ByteSource*>(source)->tell();
}

// The source belongs to the decoder, which closes it itself.
const OpusFileCallbacks kCallbacks = {readCallback, seekCallback, tellCallback, nullptr};
// With no seek, libopusfile reads one link and stops, and frees all it
// read when it refuses it.
const OpusFileCallbacks kReadOnly = {readCallback, nullptr, nullptr, nullptr};

// libopusfile's reading of one link (op_fetch_headers and
// op_find_initial_pcm_offset from the page at offset, as its bisection
// reads each link after the first).
bool readLink(ByteSource& source, int64_t offset, long& serial, int64_t& headersEnd) {
    if (!source.seek(offset, SEEK_SET)) return false;
    OggOpusFile* file = op_test_callbacks(&source, &kReadOnly, nullptr, 0, nullptr);
    if (!file) return false;
    serial = static_cast<long>(op_serialno(file, 0));
    headersEnd = offset; // not needed by these rules
    op_free(file);
    return true;
}

const OggChainRules kChainRules = {readLink, false, true, true};

} // namespace

bool OpusDecoder::openFile() noexcept {
    if (file) op_free(file);
    file = nullptr;
    if (!source->seek(0, SEEK_SET)) return false;
    // The first link, then the rest of the stream, as op_open_callbacks
    // reads them, with a look between the two at a stream that would make
    // the library lose memory refusing it (sample/ogg_chain_check.h); once
    // the stream has passed, a reopen for a rewind needs no second look.
    file = op_test_callbacks(source.get(), &kCallbacks, nullptr, 0, nullptr);
    if (!file) return false;
    if (!chainChecked && !oggChainOpensCleanly(*source, nullptr, 0, kChainRules)) {
        op_free(file);
        file = nullptr;
        return false;
    }
    chainChecked = true;
    // On failure the library clears the handle but leaves it to be freed.
    if (op_test_open(file) != 0) {
        op_free(file);
        file = nullptr;
        return false;
    }
    op_set_decode_callback(file, notePacket, this);
    return true;
}

int OpusDecoder::notePacket(void* decoder, OpusMSDecoder*, void*, const ogg_packet* packet, int,
                            int, int, int link) {
    OpusDecoder& d = *static_cast<OpusDecoder*>(decoder);
    const OpusHead* head = op_head(d.file, link);
    if (!head || packet->bytes < 1 ||
        !opusPacketCeltOnly(packet->packet, static_cast<size_t>(packet->bytes), head->stream_count))
        d.celtOnly = false;
    return OP_DEC_USE_DEFAULT;
}

std::unique_ptr<OpusDecoder> OpusDecoder::open(std::unique_ptr<ByteSource> source) {
    if (!source) return nullptr;
    std::unique_ptr<OpusDecoder> decoder(new (std::nothrow) OpusDecoder(std::move(source)));
    if (!decoder || !decoder->openFile() || !op_seekable(decoder->file)) return nullptr;
    OggOpusFile* file = decoder->file;
    const OpusHead* first = op_head(file, 0);
    if (!first || first->channel_count < 1) return nullptr;
    decoder->floats.reset(
        new (std::nothrow) float[kPacketFrames * static_cast<unsigned>(first->channel_count)]);
    if (!decoder->floats) return nullptr;
    uint64_t frames = 0;
    int links = 0;
    for (; links < op_link_count(file); ++links) {
        const OpusHead* head = op_head(file, links);
        if (!head || head->channel_count != first->channel_count) break;
        const opus_int64 length = op_pcm_total(file, links);
        if (length < 0) return nullptr;
        frames += static_cast<uint64_t>(length);
    }
    decoder->links = links;
    decoder->reorder = first->mapping_family == 1;
    decoder->setFormat(static_cast<unsigned>(first->channel_count), kOpusRate, frames, 16);
    return decoder;
}

OpusDecoder::~OpusDecoder() {
    if (file) op_free(file);
}

bool OpusDecoder::restart() noexcept {
    // A fresh open rather than a seek: frame 0 then decodes exactly as it
    // did the first time.
    return openFile();
}

bool OpusDecoder::reposition(uint64_t frame) noexcept {
    if (frame < 2 * kLeadIn) return false; // near the start: decode from 0
    celtOnly = true;
    if (op_pcm_seek(file, static_cast<ogg_int64_t>(frame - kLeadIn)) != 0 ||
        op_pcm_tell(file) != static_cast<ogg_int64_t>(frame - kLeadIn))
        return false;
    constexpr size_t kPiece = kPacketFrames;
    std::unique_ptr<int16_t[]> scratch(new (std::nothrow) int16_t[kPiece * channels()]);
    if (!scratch) return false;
    for (uint64_t done = frame - kLeadIn; done < frame;) {
        const size_t n =
            decode(scratch.get(), static_cast<size_t>(std::min<uint64_t>(kPiece, frame - done)));
        if (n == 0) return false;
        done += n;
    }
    return celtOnly;
}

size_t OpusDecoder::decode(int16_t* out, size_t frames) noexcept {
    const unsigned ch = channels();
    const int values = static_cast<int>(std::min(frames, kPacketFrames) * ch);
    for (;;) {
        int link = 0;
        const int r = op_read_float(file, floats.get(), values, &link);
        if (r == OP_HOLE) continue; // data lost in the stream: skip it
        // The end, a hard error, or a link of another shape.
        if (r <= 0 || link >= links) return 0;
        const size_t n = static_cast<size_t>(r);
        for (size_t i = 0; i < n * ch; ++i)
            out[i] = to16(floats[i]);
        if (reorder) vorbisToWavOrder(out, n, ch);
        return n;
    }
}

AudioSample* loadOpus(const std::string& fileName) {
    return loadWhole<OpusDecoder>(fileName);
}
