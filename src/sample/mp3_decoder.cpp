// Mp3Decoder: libmpg123 reads the stream through the ByteSource.
#include "sample/mp3_decoder.h"

#include <sys/types.h>

#include <algorithm>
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

// Needed once before any handle in older versions of the library; a no-op
// in newer ones.
bool libraryReady() {
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}

} // namespace

bool Mp3Decoder::openHandle() noexcept {
    if (m_handle) mpg123_delete(m_handle);
    m_handle = nullptr;
    if (!libraryReady() || !m_source->seek(0, SEEK_SET)) return false;
    m_handle = mpg123_new(nullptr, nullptr);
    if (!m_handle) return false;
    // Quiet: a loader prints nothing, whatever the file holds.
    if (mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0) != MPG123_OK ||
        mpg123_format_none(m_handle) != MPG123_OK)
        return false;
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_replace_reader_handle(m_handle, readCallback, seekCallback, nullptr) != MPG123_OK ||
        mpg123_open_handle(m_handle, m_source.get()) != MPG123_OK)
        return false;

    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK || rate < 1 ||
        channels < 1 || channels > 2 || encoding != MPG123_ENC_SIGNED_16)
        return false;
    // Reopened (a rewind): the stream must be what it was.
    if (m_rate != 0 && (rate != m_rate || channels != m_channels)) return false;
    m_rate = rate;
    m_channels = channels;
    // Later frames of another shape end the stream instead of changing it.
    mpg123_format_none(m_handle);
    mpg123_format(m_handle, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO,
                  MPG123_ENC_SIGNED_16);
    // The exact length: the frame headers are scanned when no info frame
    // gives it.
    return mpg123_scan(m_handle) == MPG123_OK;
}

std::unique_ptr<Mp3Decoder> Mp3Decoder::open(std::unique_ptr<ByteSource> source) {
    if (!source) return nullptr;
    std::unique_ptr<Mp3Decoder> decoder(new (std::nothrow) Mp3Decoder(std::move(source)));
    if (!decoder || !decoder->openHandle()) return nullptr;
    const off_t length = mpg123_length(decoder->m_handle);
    if (length < 0) return nullptr;
    decoder->setFormat(static_cast<unsigned>(decoder->m_channels),
                       static_cast<unsigned>(decoder->m_rate), static_cast<uint64_t>(length), 16);
    return decoder;
}

Mp3Decoder::~Mp3Decoder() {
    if (m_handle) mpg123_delete(m_handle);
}

bool Mp3Decoder::restart() noexcept {
    // A fresh handle opened as the first one was, rather than a seek:
    // frame 0 then decodes exactly as it did the first time.
    m_stopped = false;
    return openHandle();
}

size_t Mp3Decoder::decode(int16_t* out, size_t frames) noexcept {
    const unsigned ch = channels();
    const size_t bytes =
        static_cast<size_t>(std::min<uint64_t>(uint64_t{frames} * ch * 2u, 1u << 20));
    while (!m_stopped) {
        size_t done = 0;
        const int r = mpg123_read(m_handle, out, bytes, &done);
        const size_t n = done / (ch * 2u);
        if (r == MPG123_NEW_FORMAT) {
            // The first format after opening is the one fixed above; any
            // other shape stops the stream.
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(m_handle, &rate, &channels, &encoding);
            if (rate != m_rate || channels != m_channels) m_stopped = true;
        } else if (r != MPG123_OK || done == 0) {
            m_stopped = true;
        }
        if (n > 0) return n;
    }
    return 0;
}

AudioSample* loadMp3(const std::string& fileName) {
    return loadWhole<Mp3Decoder>(fileName);
}
