// WavWriter: the canonical 44-byte header of 16-bit stereo PCM, then the
// frames as little-endian words, gathered into large writes.

#include "device/wav_writer.h"

#include "sample/load_failure.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr unsigned kHeaderBytes = 44;
constexpr unsigned kFrameBytes = 4;
// The RIFF size field counts the file's bytes after its first 8.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);

// Frames are gathered into writes of this many bytes. A file rendered in
// 1024-frame buffers handed to the stream's own 4 KiB buffer cost one
// system call a buffer, and 4 KiB calls took the kernel three times as
// long per byte as 64 KiB ones (11.5 MB, a minute at 48000: 12.5 ms
// against 3.7 ms); larger calls gained nothing more.
constexpr size_t kWriteBytes = size_t{1} << 16;

void put32(unsigned char* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put16(unsigned char* at, uint16_t v) {
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
}

void header(unsigned char* h, uint32_t rate, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, dataBytes + kHeaderBytes - 8);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);   // fmt chunk size
    put16(h + 20, 1);    // PCM
    put16(h + 22, 2);    // channels
    put32(h + 24, rate); // frames per second
    put32(h + 28, rate * kFrameBytes);
    put16(h + 32, kFrameBytes);
    put16(h + 34, 16); // bits per sample
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
}

} // namespace

WavWriter::WavWriter(const std::string& fileName, uint32_t rate) : name(fileName) {
    if (fileName.find('\0') != std::string::npos) {
        failure = "the file name holds a zero byte";
        return;
    }
    file = std::fopen(fileName.c_str(), "wb");
    if (!file) {
        failure = std::strerror(fopenError(fileName));
        return;
    }
    // The writer gathers the bytes itself: the stream's buffer would only
    // copy them once more.
    std::setvbuf(file, nullptr, _IONBF, 0);
    pending.resize(kWriteBytes);
    // Sizes of an empty file until finish, so that a file cut short by a
    // crash still opens.
    header(pending.data(), rate, 0);
    used = kHeaderBytes;
    this->rate = rate;
}

WavWriter::~WavWriter() {
    finish();
}

bool WavWriter::fail(const char* what) noexcept {
    if (failure.empty()) {
        const int code = errno;
        failure = std::string("cannot ") + what + ": " + (code ? std::strerror(code) : "failed");
    }
    return false;
}

bool WavWriter::flush() noexcept {
    errno = 0;
    const bool good = std::fwrite(pending.data(), 1, used, file) == used;
    used = 0;
    return good || fail("write");
}

bool WavWriter::write(const short* frames, unsigned count) noexcept {
    if (!ok()) return false;
    if ((written + count) * kFrameBytes > kMaxDataBytes) {
        errno = EFBIG;
        return fail("write past 4 GiB of frames");
    }
    const size_t words = 2 * static_cast<size_t>(count);
    for (size_t done = 0; done < words;) {
        if (used == pending.size() && !flush()) return false;
        const size_t n = std::min(words - done, (pending.size() - used) / 2);
        unsigned char* to = pending.data() + used;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // The words in memory are the file's words already.
        std::memcpy(to, frames + done, 2 * n);
#else
        for (size_t i = 0; i < n; ++i)
            put16(to + 2 * i, static_cast<uint16_t>(frames[done + i]));
#endif
        used += 2 * n;
        done += n;
    }
    written += count;
    return true;
}

bool WavWriter::finish() noexcept {
    if (!file) return failure.empty();
    bool good = failure.empty();
    if (good && used > 0) good = flush();
    unsigned char h[kHeaderBytes];
    header(h, rate, static_cast<uint32_t>(written * kFrameBytes));
    errno = 0;
    if (good &&
        (std::fseek(file, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file) != sizeof h))
        good = fail("write the header");
    if (std::fclose(file) != 0 && good) good = fail("close");
    file = nullptr;
    return good;
}
