// FlacDecoder: libFLAC's stream decoder on the ByteSource, one block at a
// time.
#include "sample/flac_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "sample/flac_stream_end.h"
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
    *bytes = static_cast<FlacDecoder*>(self)->source->read(buffer, *bytes);
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                       : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus FlacDecoder::seekCallback(const FLAC__StreamDecoder*,
                                                        FLAC__uint64 offset, void* self) {
    if (offset > static_cast<FLAC__uint64>(INT64_MAX))
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    return static_cast<FlacDecoder*>(self)->source->seek(static_cast<int64_t>(offset), SEEK_SET)
               ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
               : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus FlacDecoder::tellCallback(const FLAC__StreamDecoder*,
                                                        FLAC__uint64* offset, void* self) {
    *offset = static_cast<FLAC__uint64>(static_cast<FlacDecoder*>(self)->source->tell());
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus FlacDecoder::lengthCallback(const FLAC__StreamDecoder*,
                                                            FLAC__uint64* length, void* self) {
    *length = static_cast<FLAC__uint64>(static_cast<FlacDecoder*>(self)->source->length());
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool FlacDecoder::eofCallback(const FLAC__StreamDecoder*, void* self) {
    const ByteSource& source = *static_cast<FlacDecoder*>(self)->source;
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

    // Where the block belongs: the library gives every block's first
    // sample number. A block that would end past the stream's end cannot
    // be where it says, and is left out; so is a damaged one (the library
    // writes it as silence after reporting its CRC error) that claims a
    // place beyond the next blocks, since its header may be as damaged as
    // its data.
    const bool damaged = self.damagedNext;
    self.damagedNext = false;
    const uint64_t at = frame->header.number.sample_number;
    if (frame->header.number_type != FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER ||
        (self.infoFrames > 0 && (at > self.infoFrames || n > self.infoFrames - at)) ||
        (damaged && at > self.next + 2 * kMaxBlockFrames))
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    // Frames lost before it (the library had to search for it after a
    // frame it could not read) are silence; frames given already are not
    // given again.
    const uint64_t gap = at > self.next ? at - self.next : 0;
    const size_t skip =
        at < self.next ? static_cast<size_t>(std::min<uint64_t>(n, self.next - at)) : 0;
    self.next = std::max(self.next, at + n);
    if (self.counting) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    return self.queue(gap, *frame, buffer, skip) ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE
                                                 : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
}

bool FlacDecoder::queue(uint64_t silence, const FLAC__Frame& frame,
                        const FLAC__int32* const buffer[], size_t skip) noexcept {
    const unsigned ch = frame.header.channels;
    const unsigned bits = frame.header.bits_per_sample;
    const size_t n = frame.header.blocksize;
    const size_t start = values.size();
    try {
        // Room for one block is reserved at open; more only when a step
        // writes several blocks that are not silent.
        values.resize(start + (n - skip) * ch);
        if (runs.size() + 2 > runs.capacity()) runs.reserve(2 * runs.size() + 4);
    } catch (...) {
        return false;
    }
    bool silent = true;
    int16_t* out = values.data() + start;
    for (size_t f = skip; f < n; ++f)
        for (unsigned c = 0; c < ch; ++c) {
            *out = sample_conversion::intTo16(buffer[c][f], bits);
            silent = silent && *out == 0;
            ++out;
        }
    if (silent) values.resize(start);
    addRun(silence, true);
    addRun(n - skip, silent);
    return true;
}

void FlacDecoder::addRun(uint64_t frames, bool silent) noexcept {
    if (frames == 0) return;
    if (!runs.empty() && runs.back().silent == silent)
        runs.back().frames += frames;
    else
        runs.push_back(Run{frames, silent}); // room reserved by queue
}

void FlacDecoder::metadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                                   void* context) {
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    FlacDecoder& self = *static_cast<FlacDecoder*>(context);
    const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
    self.haveInfo = true;
    self.infoChannels = info.channels;
    self.infoRate = info.sample_rate;
    self.infoBits = info.bits_per_sample;
    self.infoFrames = info.total_samples;
    self.infoMinBlock = info.min_blocksize;
    self.infoMaxBlock = info.max_blocksize;
    self.infoMaxFrameBytes = info.max_framesize;
}

// Lost sync or a damaged frame: the library searches for the next frame by
// itself, and writes a frame whose CRC fails as silence (and, at times,
// silence for frames it found missing).
void FlacDecoder::errorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status,
                                void* context) {
    FlacDecoder& self = *static_cast<FlacDecoder*>(context);
    ++self.errors;
    if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH) self.damagedNext = true;
}

FlacDecoder::FlacDecoder(std::unique_ptr<ByteSource> source) : source(std::move(source)) {}

FlacDecoder::~FlacDecoder() {
    if (decoder) FLAC__stream_decoder_delete(decoder);
}

bool FlacDecoder::start() noexcept {
    if (decoder) FLAC__stream_decoder_delete(decoder);
    decoder = FLAC__stream_decoder_new();
    if (!decoder || !source->seek(0, SEEK_SET)) return false;
    FLAC__stream_decoder_set_md5_checking(decoder, false);
    runs.clear();
    values.clear();
    runsUsed = 0;
    runFramesUsed = 0;
    valuesUsed = 0;
    next = 0;
    damagedNext = false;
    searchedFrom = -1;
    stepEnd = 0;
    return FLAC__stream_decoder_init_stream(decoder, readCallback, seekCallback, tellCallback,
                                            lengthCallback, eofCallback, writeCallback,
                                            metadataCallback, errorCallback,
                                            this) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
           FLAC__stream_decoder_process_until_end_of_metadata(decoder) && haveInfo;
}

std::unique_ptr<FlacDecoder> FlacDecoder::open(std::unique_ptr<ByteSource> source) {
    if (!source) return nullptr;
    std::unique_ptr<FlacDecoder> decoder(new (std::nothrow) FlacDecoder(std::move(source)));
    if (!decoder || !decoder->start()) return nullptr;
    FlacDecoder& d = *decoder;
    if (d.infoChannels < 1 || d.infoChannels > kMaxChannels || d.infoRate < 1 || d.infoBits < 4 ||
        d.infoBits > 32)
        return nullptr;
    uint64_t frames = d.infoFrames;
    FLAC__uint64 audioStart = 0;
    if (frames > 0 && FLAC__stream_decoder_get_decode_position(d.decoder, &audioStart)) {
        // A file cut short holds fewer frames than its header says: its
        // length is where its last whole frame ends. The library reads on
        // from where it stood.
        const int64_t at = d.source->tell();
        const std::optional<uint64_t> end =
            flacStreamEnd(*d.source, static_cast<int64_t>(audioStart),
                          FlacStreamShape{d.infoChannels, d.infoBits, d.infoMinBlock,
                                          d.infoMaxBlock, d.infoMaxFrameBytes});
        if (!d.source->seek(at, SEEK_SET)) return nullptr;
        if (end) frames = std::min(frames, *end);
    }
    d.setFormat(d.infoChannels, d.infoRate, frames, d.infoBits);
    if (d.infoFrames == 0) {
        // No length in the header (a stream written to a pipe): count.
        d.counting = true;
        while (d.step()) {
        }
        d.counting = false;
        const uint64_t counted = d.next;
        if (!d.start()) return nullptr;
        d.setFormat(d.infoChannels, d.infoRate, counted, d.infoBits);
    }
    try {
        d.values.reserve(kMaxBlockFrames * d.infoChannels);
        d.runs.reserve(8);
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
    // write callback from that frame on (its first sample number then the
    // frame's); lossless, so the frames are those a read from the start
    // gives. Past damaged data the library's search may land elsewhere
    // than a read from the start does: a seek that meets any is taken as
    // failed. A failed seek leaves it wanting a fresh start, which the
    // caller then makes.
    runs.clear();
    values.clear();
    runsUsed = 0;
    runFramesUsed = 0;
    valuesUsed = 0;
    next = frame;
    damagedNext = false;
    searchedFrom = -1;
    errors = 0;
    return FLAC__stream_decoder_seek_absolute(decoder, frame) && errors == 0;
}

bool FlacDecoder::searchFrom(int64_t from) noexcept {
    if (from <= searchedFrom || from >= source->length() || !FLAC__stream_decoder_flush(decoder) ||
        !source->seek(from, SEEK_SET))
        return false;
    searchedFrom = from;
    return true;
}

bool FlacDecoder::step() noexcept {
    const bool ok = FLAC__stream_decoder_process_single(decoder);
    const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder);
    if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED)
        return false;
    FLAC__uint64 end = 0;
    if (ok) {
        // A step ends between frames: the next one starts here.
        if (FLAC__stream_decoder_get_decode_position(decoder, &end) &&
            end <= static_cast<FLAC__uint64>(INT64_MAX))
            stepEnd = static_cast<int64_t>(end);
        return true;
    }
    // A frame the library cannot read to its end stops it where it stands
    // (its own tool stops there too). The search for the next frame goes
    // on from where the last step ended, not from what the library had
    // read ahead, which may hold good frames; each search begins at least
    // a byte further on than the one before.
    return state == FLAC__STREAM_DECODER_READ_FRAME &&
           searchFrom(std::max(stepEnd, searchedFrom + 1));
}

bool FlacDecoder::nextBlock() noexcept {
    runs.clear();
    values.clear();
    runsUsed = 0;
    runFramesUsed = 0;
    valuesUsed = 0;
    for (;;) {
        const bool more = step();
        if (!runs.empty()) return true;
        if (!more) return false;
    }
}

size_t FlacDecoder::decode(int16_t* out, size_t frames) noexcept {
    if (runsUsed == runs.size() && !nextBlock()) return 0;
    const Run& run = runs[runsUsed];
    const size_t n = static_cast<size_t>(std::min<uint64_t>(frames, run.frames - runFramesUsed));
    const size_t count = n * channels();
    if (run.silent) {
        std::memset(out, 0, count * sizeof(int16_t));
    } else {
        std::memcpy(out, values.data() + valuesUsed, count * sizeof(int16_t));
        valuesUsed += count;
    }
    runFramesUsed += n;
    if (runFramesUsed == run.frames) {
        ++runsUsed;
        runFramesUsed = 0;
    }
    return n;
}

AudioSample* loadFlac(const std::string& fileName) {
    return loadWhole<FlacDecoder>(fileName);
}
