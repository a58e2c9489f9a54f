// VorbisDecoder: libvorbisfile reads the stream through the ByteSource.
#include "sample/vorbis_decoder.h"

#include <algorithm>
#include <climits>
#include <new>

#include "sample/channel_order.h"
#include "sample/ogg_chain_check.h"
#include "sample/whole_file_decode.h"

namespace {

size_t readCallback(void* buffer, size_t size, size_t count, void* source) {
    if (size == 0) return 0;
    return static_cast<ByteSource*>(source)->read(buffer, size * count) / size;
}

int seekCallback(void* source, ogg_int64_t offset, int whence) {
    return static_cast<ByteSource*>(source)->seek(offset, whence) ? 0 : -1;
}

long tellCallback(void* source) {
    return static_cast<long>(static_cast<ByteSource*>(source)->tell());
}

// The source belongs to the decoder, which closes it itself.
const ov_callbacks kCallbacks = {readCallback, seekCallback, nullptr, tellCallback};

// With no seek, libvorbisfile reads one link's headers and stops, and
// frees all it read when it refuses them.
const ov_callbacks kReadOnly = {readCallback, nullptr, nullptr, nullptr};

// libvorbisfile's reading of one link (_fetch_headers from the page at
// offset, as its bisection reads each link after the first).
bool readLink(ByteSource& source, int64_t offset, long& serial, int64_t& headersEnd) {
    if (!source.seek(offset, SEEK_SET)) return false;
    OggVorbis_File file;
    if (ov_open_callbacks(&source, &file, nullptr, 0, kReadOnly) != 0) return false;
    serial = file.current_serialno;
    headersEnd = offset + file.offset;
    ov_clear(&file);
    return true;
}

const OggChainRules kChainRules = {readLink, true, false, false};

constexpr int kHostBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 1 : 0;

} // namespace

bool VorbisDecoder::openFile() noexcept {
    if (open_) ov_clear(&file);
    open_ = false;
    // The first link's headers, then the rest of the stream, as
    // ov_open_callbacks reads them, with a look between the two at a
    // stream that would make the library lose memory refusing it
    // (sample/ogg_chain_check.h); once the stream has passed, a reopen
    // for a rewind needs no second look. On failure the library clears
    // the handle itself.
    if (!source->seek(0, SEEK_SET) ||
        ov_test_callbacks(source.get(), &file, nullptr, 0, kCallbacks) != 0)
        return false;
    // The first link's serial numbers, as the partial open keeps them.
    if (!chainChecked &&
        !oggChainOpensCleanly(*source, file.serialnos + 2, static_cast<size_t>(file.serialnos[1]),
                              kChainRules)) {
        ov_clear(&file);
        return false;
    }
    chainChecked = true;
    open_ = ov_test_open(&file) == 0;
    // Finding the links of a chain can leave the library reading from the
    // second one when the first is only a few pages long (oggdec loses the
    // first link of such files so); back to the first byte, then.
    if (open_ && ov_streams(&file) > 1 && ov_raw_seek(&file, 0) != 0) {
        ov_clear(&file);
        open_ = false;
    }
    return open_;
}

std::unique_ptr<VorbisDecoder> VorbisDecoder::open(std::unique_ptr<ByteSource> source) {
    if (!source) return nullptr;
    // The handle is opened in place: libvorbisfile keeps pointers into it.
    std::unique_ptr<VorbisDecoder> decoder(new (std::nothrow) VorbisDecoder(std::move(source)));
    if (!decoder || !decoder->openFile()) return nullptr;
    OggVorbis_File* file = &decoder->file;

    // The length is known only when every link could be found, which needs
    // a seekable source (always so here).
    const vorbis_info* first = ov_seekable(file) ? ov_info(file, 0) : nullptr;
    if (!first || first->channels < 1 || first->rate < 1 || first->rate > INT_MAX) return nullptr;
    uint64_t frames = 0;
    int links = 0;
    for (; links < ov_streams(file); ++links) {
        const vorbis_info* info = ov_info(file, links);
        if (!info || info->channels != first->channels || info->rate != first->rate) break;
        const ogg_int64_t length = ov_pcm_total(file, links);
        if (length < 0) return nullptr;
        frames += static_cast<uint64_t>(length);
    }
    decoder->links = links;
    decoder->setFormat(static_cast<unsigned>(first->channels), static_cast<unsigned>(first->rate),
                       frames, 16);
    return decoder;
}

VorbisDecoder::VorbisDecoder(std::unique_ptr<ByteSource> source)
    : source(std::move(source)), file() {}

VorbisDecoder::~VorbisDecoder() {
    if (open_) ov_clear(&file);
}

bool VorbisDecoder::restart() noexcept {
    // A fresh open rather than a seek: frame 0 then decodes exactly as it
    // did the first time.
    return openFile();
}

bool VorbisDecoder::reposition(uint64_t frame) noexcept {
    return ov_pcm_seek(&file, static_cast<ogg_int64_t>(frame)) == 0;
}

size_t VorbisDecoder::decode(int16_t* out, size_t frames) noexcept {
    const unsigned ch = channels();
    const int bytes = static_cast<int>(std::min<uint64_t>(uint64_t{frames} * ch * 2u, 1u << 20));
    for (;;) {
        int link = 0;
        const long r =
            ov_read(&file, reinterpret_cast<char*>(out), bytes, kHostBigEndian, 2, 1, &link);
        if (r == OV_HOLE) continue; // data lost in the stream: skip it
        // The end, a hard error, or a link of another shape: the stream
        // ends here, with what was decoded before.
        if (r <= 0 || link >= links) return 0;
        const size_t n = static_cast<size_t>(r) / (ch * 2u);
        vorbisToWavOrder(out, n, ch);
        return n;
    }
}

AudioSample* loadOgg(const std::string& fileName) {
    return loadWhole<VorbisDecoder>(fileName);
}
