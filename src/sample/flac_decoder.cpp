// FlacDecoder: libFLAC's stream decoder on the ByteSource, one block at a
// time.
#include "sample/flac_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "sample/sample_conversion.h"
#include "sample/whole_file_decode.h"

namespace {

// The largest block a FLAC stream may hold, and its most channels.
constexpr size_t kMaxBlockFrames = 65535;
constexpr unsigned kMaxChannels = 8;

} // namespace

FLAC__StreamDecoderReadStatus FlacDecoder::readCallback(const FLAC__StreamDecoder*,
                                                        FLAC__byte buffer[], size_t* bytes,
                                                        void* self) {
    if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    *bytes = static_cast<FlacDecoder*>(self)->m_source->read(buffer, *bytes);
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                       : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus FlacDecoder::seekCallback(const FLAC__StreamDecoder*,
                                                        FLAC__uint64 offset, void* self) {
    if (offset > static_cast<FLAC__uint64>(INT64_MAX))
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    return static_cast<FlacDecoder*>(self)->m_source->seek(static_cast<int64_t>(offset), SEEK_SET)
               ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
               : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus FlacDecoder::tellCallback(const FLAC__StreamDecoder*,
                                                        FLAC__uint64* offset, void* self) {
    *offset = static_cast<FLAC__uint64>(static_cast<FlacDecoder*>(self)->m_source->tell());
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus FlacDecoder::lengthCallback(const FLAC__StreamDecoder*,
                                                            FLAC__uint64* length, void* self) {
    *length = static_cast<FLAC__uint64>(static_cast<FlacDecoder*>(self)->m_source->length());
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool FlacDecoder::eofCallback(const FLAC__StreamDecoder*, void* self) {
    const ByteSource& source = *static_cast<FlacDecoder*>(self)->m_source;
    return source.tell() >= source.length();
}

FLAC__StreamDecoderWriteStatus FlacDecoder::writeCallback(const FLAC__StreamDecoder*,
                                                          const FLAC__Frame* frame,
                                                          const FLAC__int32* const buffer[],
                                                          void* context) {
    FlacDecoder& self = *static_cast<FlacDecoder*>(context);
    const unsigned ch = frame->header.channels;
    const unsigned bits = frame->header.bits_per_sample;
    const size_t n = frame->header.blocksize;
    // Every block must have the stream's shape.
    if (ch != self.channels() || bits != self.bitsPerSample() || n > kMaxBlockFrames)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    if (self.m_counting) {
        self.m_counted += n;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    int16_t* out = self.m_block.data();
    for (size_t f = 0; f < n; ++f)
        for (unsigned c = 0; c < ch; ++c)
            *out++ = sample_conversion::intTo16(buffer[c][f], bits);
    self.m_blockFrames = n;
    self.m_blockUsed = 0;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void FlacDecoder::metadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                                   void* context) {
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    FlacDecoder& self = *static_cast<FlacDecoder*>(context);
    const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
    self.m_haveInfo = true;
    self.m_infoChannels = info.channels;
    self.m_infoRate = info.sample_rate;
    self.m_infoBits = info.bits_per_sample;
    self.m_infoFrames = info.total_samples;
}

// Lost sync or a damaged frame: the library skips ahead by itself.
void FlacDecoder::errorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {
}

FlacDecoder::FlacDecoder(std::unique_ptr<ByteSource> source) : m_source(std::move(source)) {}

FlacDecoder::~FlacDecoder() {
    if (m_decoder) FLAC__stream_decoder_delete(m_decoder);
}

bool FlacDecoder::start() noexcept {
    if (m_decoder) FLAC__stream_decoder_delete(m_decoder);
    m_decoder = FLAC__stream_decoder_new();
    if (!m_decoder || !m_source->seek(0, SEEK_SET)) return false;
    FLAC__stream_decoder_set_md5_checking(m_decoder, false);
    m_blockFrames = m_blockUsed = 0;
    return FLAC__stream_decoder_init_stream(m_decoder, readCallback, seekCallback, tellCallback,
                                            lengthCallback, eofCallback, writeCallback,
                                            metadataCallback, errorCallback,
                                            this) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
           FLAC__stream_decoder_process_until_end_of_metadata(m_decoder) && m_haveInfo;
}

std::unique_ptr<FlacDecoder> FlacDecoder::open(std::unique_ptr<ByteSource> source) {
    if (!source) return nullptr;
    std::unique_ptr<FlacDecoder> decoder(new (std::nothrow) FlacDecoder(std::move(source)));
    if (!decoder || !decoder->start()) return nullptr;
    FlacDecoder& d = *decoder;
    if (d.m_infoChannels < 1 || d.m_infoChannels > kMaxChannels || d.m_infoRate < 1 ||
        d.m_infoBits < 4 || d.m_infoBits > 32)
        return nullptr;
    d.setFormat(d.m_infoChannels, d.m_infoRate, d.m_infoFrames, d.m_infoBits);
    if (d.m_infoFrames == 0) {
        // No length in the header (a stream written to a pipe): count.
        d.m_counting = true;
        const bool whole = FLAC__stream_decoder_process_until_end_of_stream(d.m_decoder);
        d.m_counting = false;
        if (!whole || !d.start()) return nullptr;
        d.setFormat(d.m_infoChannels, d.m_infoRate, d.m_counted, d.m_infoBits);
    }
    try {
        d.m_block.resize(kMaxBlockFrames * d.m_infoChannels);
    } catch (...) {
        return nullptr;
    }
    return decoder;
}

bool FlacDecoder::restart() noexcept {
    return start();
}

bool FlacDecoder::reposition(uint64_t frame) noexcept {
    // The library finds the block holding the frame and hands it to the
    // write callback from that frame on; lossless, so the frames are those
    // a read from the start gives. A failed seek leaves it wanting a fresh
    // start, which the caller then makes.
    m_blockFrames = m_blockUsed = 0;
    return FLAC__stream_decoder_seek_absolute(m_decoder, frame);
}

bool FlacDecoder::nextBlock() noexcept {
    for (;;) {
        m_blockFrames = m_blockUsed = 0;
        if (!FLAC__stream_decoder_process_single(m_decoder)) return false;
        if (m_blockFrames > 0) return true;
        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(m_decoder);
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED)
            return false;
    }
}

size_t FlacDecoder::decode(int16_t* out, size_t frames) noexcept {
    if (m_blockUsed == m_blockFrames && !nextBlock()) return 0;
    const size_t n = std::min(frames, m_blockFrames - m_blockUsed);
    const unsigned ch = channels();
    std::memcpy(out, m_block.data() + m_blockUsed * ch, n * ch * sizeof(int16_t));
    m_blockUsed += n;
    return n;
}

AudioSample* loadFlac(const std::string& fileName) {
    return loadWhole<FlacDecoder>(fileName);
}
