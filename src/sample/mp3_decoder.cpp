// Mp3Decoder: libmpg123 reads the stream through the ByteSource.
#include "sample/mp3_decoder.h"

#include <sys/types.h>

#include <algorithm>
#include <memory>
#include <new>

#include "sample/whole_file_decode.h"

namespace {

ssize_t readCallback(void* source, void* buffer, size_t bytes) {
    return static_cast<ssize_t>(static_cast<ByteSource*>(source)->read(buffer, bytes));
}

off_t seekCallback(void* source, off_t offset, int whence) {
    ByteSource& s = *static_cast<ByteSource*>(source);
    return s.seek(offset, whence) ? static_cast<off_t>(s.tell()) : static_cast<off_t>(-1);
}

// The synthesis filter's phase steps by one sub-band slot every 32
// samples and comes back every 16 slots; the frames after a fresh handle's
// start read as from the start only when that start is at the phase a read
// from the start has there, and far enough back for the rest of the state
// to be filled again:
// - MPEG-1 layer 3: 36 slots a frame, the phase every 4 frames. Besides
//   the filter, the bit reservoir reaches back 511 bytes, up to 8 frames
//   at 32 kbit/s, and the overlap one frame more. With no lead frames,
//   seeks in a 32 kbit/s mono file differed (the preframes alone are too
//   few); from 2 on every seek tested was exact. 16 (0.4 s) leaves room
//   for deeper reservoirs and costs about a millisecond.
// - Layer 2 (MPEG-1 and MPEG-2): 36 slots a frame too, and nothing else
//   carried from frame to frame (no reservoir, no overlap). With no frame
//   decoded before the one sought its first frame differed; with 1 every
//   seek was exact, over 117 files (ffmpeg's two encoders and twolame,
//   16 to 48 kHz, mono and stereo, 32 to 320 kbit/s, music, speech and
//   tones) and 40 seeks each, and with the plan below over 72 of them on
//   arm64. Two preframes (the most the library takes for layer 2) and 2
//   lead frames, 4 in all.
// - MPEG-2 and 2.5 layer 3 (576 samples, 18 slots a frame) never settle:
//   started 16 to 200 frames back, at each phase, the output is one of
//   two for the rest of the file, the one from the start or one a step
//   off here and there, and which one depends on the frame it started
//   from (55 of 139 files from lame and ffmpeg differed, most of them
//   mono). These decode from frame 0 to seek, as does layer 1, for want
//   of an encoder here to test it with.
constexpr Mp3SeekPlan kMpeg1Layer3 = {1152, 4, 4, 16};
constexpr Mp3SeekPlan kLayer2 = {1152, 4, 2, 2};
// The library's own default, for a stream with no plan.
constexpr long kDefaultPreframes = 4;

const Mp3SeekPlan* seekPlanFor(const mpg123_frameinfo2& info) {
    if (info.layer == 3 && info.version == MPG123_1_0) return &kMpeg1Layer3;
    if (info.layer == 2) return &kLayer2;
    return nullptr;
}

// Needed once before any handle in older versions of the library; a no-op
// in newer ones.
bool libraryReady() {
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}

} // namespace

bool Mp3Decoder::openHandle(bool scan) noexcept {
    if (handle) mpg123_delete(handle);
    handle = nullptr;
    if (!libraryReady() || !source->seek(0, SEEK_SET)) return false;
    handle = mpg123_new(nullptr, nullptr);
    if (!handle) return false;
    // Quiet: a loader prints nothing, whatever the file holds.
    if (mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0) != MPG123_OK ||
        mpg123_param(handle, MPG123_PREFRAMES, seekPlan ? seekPlan->preframes : kDefaultPreframes,
                     0.0) != MPG123_OK ||
        mpg123_format_none(handle) != MPG123_OK)
        return false;
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_replace_reader_handle(handle, readCallback, seekCallback, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle, source.get()) != MPG123_OK)
        return false;

    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK || rate < 1 ||
        channels < 1 || channels > 2 || encoding != MPG123_ENC_SIGNED_16)
        return false;
    // Reopened (a rewind): the stream must be what it was.
    if (rate_ != 0 && (rate != rate_ || channels != channels_)) return false;
    rate_ = rate;
    channels_ = channels;
    // Later frames of another shape end the stream instead of changing it.
    mpg123_format_none(handle);
    mpg123_format(handle, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (!scan)
        return !index.empty() &&
               mpg123_set_index(handle, index.data(), indexStep, index.size()) == MPG123_OK;
    // The exact length: the frame headers are scanned when no info frame
    // gives it.
    return mpg123_scan(handle) == MPG123_OK;
}

std::unique_ptr<Mp3Decoder> Mp3Decoder::open(std::unique_ptr<ByteSource> source) {
    if (!source) return nullptr;
    std::unique_ptr<Mp3Decoder> decoder(new (std::nothrow) Mp3Decoder(std::move(source)));
    if (!decoder || !decoder->openHandle()) return nullptr;
    const off_t length = mpg123_length(decoder->handle);
    if (length < 0) return nullptr;
    // The stream's version and layer are those of its first frame: a
    // change of version changes the rate, which ends the stream.
    mpg123_frameinfo2 info{};
    off_t* offsets = nullptr;
    off_t step = 0;
    size_t fill = 0;
    if (mpg123_info2(decoder->handle, &info) == MPG123_OK && seekPlanFor(info) &&
        mpg123_index(decoder->handle, &offsets, &step, &fill) == MPG123_OK && fill > 0 &&
        step > 0) {
        decoder->index.assign(offsets, offsets + fill);
        decoder->indexStep = step;
        decoder->seekPlan = seekPlanFor(info);
    }
    decoder->setFormat(static_cast<unsigned>(decoder->channels_),
                       static_cast<unsigned>(decoder->rate_), static_cast<uint64_t>(length), 16);
    return decoder;
}

Mp3Decoder::~Mp3Decoder() {
    if (handle) mpg123_delete(handle);
}

bool Mp3Decoder::restart() noexcept {
    // A fresh handle opened as the first one was, rather than a seek:
    // frame 0 then decodes exactly as it did the first time.
    stopped = false;
    return openHandle();
}

bool Mp3Decoder::reposition(uint64_t frame) noexcept {
    if (!seekPlan) return false;
    const Mp3SeekPlan& plan = *seekPlan;
    const uint64_t frameLength = plan.frameLength;
    const uint64_t back = plan.leadFrames + static_cast<uint64_t>(plan.preframes);
    // At or before the frame that holds it: the encoder's delay, which the
    // gapless output cuts, only moves it later.
    const uint64_t holding = frame / frameLength;
    if (holding < back + static_cast<uint64_t>(plan.phaseFrames)) return false; // near the start
    const off_t first = static_cast<off_t>(holding - back) / plan.phaseFrames * plan.phaseFrames;
    const off_t from = first + plan.preframes;
    // A fresh handle: its synthesis filter at phase 0, nothing decoded.
    stopped = false;
    if (!openHandle(false) || mpg123_seek_frame(handle, from, SEEK_SET) != from) return false;
    const off_t at = mpg123_tell(handle);
    if (at <= 0 || static_cast<uint64_t>(at) > frame) return false;
    std::unique_ptr<int16_t[]> scratch(new (std::nothrow) int16_t[frameLength * channels()]);
    if (!scratch) return false;
    for (uint64_t done = static_cast<uint64_t>(at); done < frame;) {
        const size_t n = decode(scratch.get(),
                                static_cast<size_t>(std::min<uint64_t>(frameLength, frame - done)));
        if (n == 0) return false;
        done += n;
    }
    return true;
}

size_t Mp3Decoder::decode(int16_t* out, size_t frames) noexcept {
    const unsigned ch = channels();
    const size_t bytes =
        static_cast<size_t>(std::min<uint64_t>(uint64_t{frames} * ch * 2u, 1u << 20));
    while (!stopped) {
        size_t done = 0;
        const int r = mpg123_read(handle, out, bytes, &done);
        const size_t n = done / (ch * 2u);
        if (r == MPG123_NEW_FORMAT) {
            // The first format after opening is the one fixed above; any
            // other shape stops the stream.
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(handle, &rate, &channels, &encoding);
            if (rate != rate_ || channels != channels_) stopped = true;
        } else if (r != MPG123_OK || done == 0) {
            stopped = true;
        }
        if (n > 0) return n;
    }
    return 0;
}

AudioSample* loadMp3(const std::string& fileName) {
    return loadWhole<Mp3Decoder>(fileName);
}
