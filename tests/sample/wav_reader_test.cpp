// The WAV reader on hand-made bytes: every case is read both from a file
// (loadWav, whose file length is known) and through a read function over
// memory (readWav, whose stream length is not).
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sample/audio_sample.h"
#include "sample/test_files.h"
#include "sample/wav_bytes.h"
#include "support/sanitized.h"

namespace {

using namespace wav_bytes;

// What the loaded record must hold, not what the file declares: a 24-bit file is expected as 32
// bits, with samples already converted to float bytes.
struct Expected {
    uint16_t channels;
    uint32_t sampleRate;
    uint16_t bits;
    std::string samples; // the record's bytes
};

// Copies the values in the host's byte order, which matches WAV data on a little-endian machine.
// The result serves both as the body of a data chunk and as expected record bytes.
std::string floats(const std::vector<float>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 4);
}

// Used only to build input: 64-bit samples are narrowed on loading, so the expected side of those
// cases comes from floats().
std::string doubles(const std::vector<double>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 8);
}

// One file that must load, as complete bytes from the RIFF header on, paired with its record. The
// name is what a failure shows through SCOPED_TRACE.
struct GoodCase {
    const char* name;
    std::string file;
    Expected expected;
};

std::vector<GoodCase> goodCases() {
    // 1000 bytes are 250 whole 16-bit stereo frames, so nothing is dropped and the same string can
    // be both input and expectation.
    const std::string s1000 = counting(1000);
    // Integers wider than 16 bits are expected as value / 2^(bits-1): the bytes ff ff 7f are
    // 8388607, giving 8388607/8388608, and 0x7fffffff rounds to 1.0f. Doubles beyond the float
    // range are expected at the largest finite float, not infinity. Data ending inside a frame
    // loses that frame: 10 bytes of 16-bit stereo keep 8. The 24-bit literals carry explicit
    // lengths because a plain C string would end at their first zero byte.
    return {
        {"canonical 16-bit stereo", canonical(2, 22050, 16, s1000), {2, 22050, 16, s1000}},
        {"canonical 8-bit mono, bytes unchanged",
         canonical(1, 8000, 8, counting(255)),
         {1, 8000, 8, counting(255)}},
        {"empty data", canonical(2, 44100, 16, ""), {2, 44100, 16, ""}},
        // a LIST chunk used to be read as samples
        {"LIST chunk between format and data",
         riff(fmt(1, 2, 44100, 16) + chunk("LIST", "INFOISFT\x0e\x00\x00\x00Lavf59.27.100\x00") +
              chunk("data", counting(16))),
         {2, 44100, 16, counting(16)}},
        {"odd chunk padded by one byte",
         riff(fmt(1, 1, 8000, 16) + chunk("junk", "abc") + chunk("data", counting(6))),
         {1, 8000, 16, counting(6)}},
        {"chunk before the format chunk",
         riff(chunk("JUNK", std::string(28, '\0')) + fmt(1, 1, 11025, 16) + chunk("data", "ab")),
         {1, 11025, 16, "ab"}},
        // an 18-byte format chunk used to shift the data by two bytes
        {"18-byte format chunk",
         riff(chunk("fmt ", formatFields(1, 2, 48000, 16) + le16(0)) + chunk("data", counting(8))),
         {2, 48000, 16, counting(8)}},
        {"fact and odd format chunk",
         riff(chunk("fmt ", formatFields(1, 1, 8000, 8) + "x") + chunk("fact", le32(3)) +
              chunk("data", "\x80\x81\x7f")),
         {1, 8000, 8, "\x80\x81\x7f"}},
        {"chunks after the data are not read",
         riff(fmt(1, 1, 8000, 16) + chunk("data", "abcd") + chunk("LIST", "zzzz")),
         {1, 8000, 16, "abcd"}},
        {"extensible 16-bit",
         riff(fmtExtensible(2, 44100, 16) + chunk("data", counting(8))),
         {2, 44100, 16, counting(8)}},
        // 24-bit samples used to reach the mixer as garbage
        {"24-bit PCM becomes float",
         canonical(1, 48000, 24,
                   std::string("\xff\xff\x7f\x00\x00\x80\x01\x00\x00\xff\xff\xff\x00\x00\x40", 15)),
         {1, 48000, 32,
          floats({8388607.0f / 8388608.0f, -1.0f, 1.0f / 8388608.0f, -1.0f / 8388608.0f, 0.5f})}},
        {"extensible 24-bit stereo",
         riff(fmtExtensible(2, 96000, 24) +
              chunk("data", std::string("\x00\x00\xc0\x00\x00\x20\x00\x00\x00\x00\x00\x80", 12))),
         {2, 96000, 32, floats({-0.5f, 0.25f, 0.0f, -1.0f})}},
        {"32-bit integer PCM becomes float",
         canonical(2, 44100, 32,
                   le32(0x80000000u) + le32(0x40000000u) + le32(0x7fffffffu) + le32(0xfffffffeu)),
         {2, 44100, 32, floats({-1.0f, 0.5f, 1.0f, -1.0f / 1073741824.0f})}},
        // a recorder killed mid-write leaves a data size the file does not hold
        {"data shorter than claimed, whole frames kept",
         riff(fmt(1, 2, 22050, 16) + chunkClaiming("data", 1000, counting(10))),
         {2, 22050, 16, counting(8)}},
        {"claimed 4294967295 bytes",
         riff(fmt(1, 2, 22050, 16) + chunkClaiming("data", 0xFFFFFFFFu, counting(400))),
         {2, 22050, 16, counting(400)}},
        {"claimed data with nothing after the header",
         riff(fmt(1, 1, 8000, 16) + chunkClaiming("data", 5000, "")),
         {1, 8000, 16, ""}},
        {"partial last frame dropped",
         canonical(2, 8000, 16, counting(7)),
         {2, 8000, 16, counting(4)}},
        // float WAVs, which audio editors write, used to be refused
        {"float, tag 3",
         riff(fmt(3, 1, 8000, 32) + chunk("data", floats({0.5f, -1.5f, 0.25f}))),
         {1, 8000, 32, floats({0.5f, -1.5f, 0.25f})}},
        {"extensible float stereo",
         riff(fmtExtensible(2, 44100, 32, 3) + chunk("data", floats({-0.5f, 1.0f}))),
         {2, 44100, 32, floats({-0.5f, 1.0f})}},
        {"64-bit float narrowed to 32",
         riff(fmt(3, 1, 22050, 64) +
              chunk("data", doubles({0.5, -0.125, 1e300, -1e300, 1.0 / 3.0}))),
         {1, 22050, 32,
          floats({0.5f, -0.125f, 3.4028234663852886e38f, -3.4028234663852886e38f,
                  static_cast<float>(1.0 / 3.0)})}},
        {"extensible 64-bit float",
         riff(fmtExtensible(1, 8000, 64, 3) + chunk("data", doubles({-0.75}))),
         {1, 8000, 32, floats({-0.75f})}},
        {"24-bit cut inside a frame",
         riff(fmt(1, 1, 8000, 24) + chunkClaiming("data", 300, std::string("\x00\x00\x40\x00", 4))),
         {1, 8000, 32, floats({0.5f})}},
    };
}

// There is no expected record here, since each of these files must give null by both ways of
// reading.
struct BadCase {
    const char* name;
    std::string file;
};

// Many cases are a valid file with one thing changed, so that a refusal can be put down to that
// change. riff() computes its size from what it is given, so in the cut cases the outer size still
// agrees with the bytes present and only the inner chunk is short: 18 bytes of a format chunk are
// its 8-byte header and 10 of the 16 bytes claimed. The LIST chunk claiming 0xFFFFFFF0 has its
// body at offset 44, and adding the two in 32 bits would wrap to 28, back inside the format chunk.
std::vector<BadCase> badCases() {
    // A sound data chunk, so that the cases using it cannot be refused merely for having no
    // samples.
    const std::string data = chunk("data", counting(8));
    return {
        {"empty file", ""},
        {"three bytes", "RIF"},
        {"riff in lower case", "riff" + riff(fmt(1, 1, 8000, 16) + data).substr(4)},
        {"big-endian RIFX", "RIFX" + riff(fmt(1, 1, 8000, 16) + data).substr(4)},
        {"not WAVE", "RIFF" + le32(100) + "AVI " + fmt(1, 1, 8000, 16) + data},
        {"header only", "RIFF" + le32(4) + "WAVE"},
        {"cut inside a chunk header", riff("fmt ")},
        {"cut inside the format chunk", riff(fmt(1, 2, 44100, 16).substr(0, 18))},
        {"format chunk of 14 bytes",
         riff(chunk("fmt ", formatFields(1, 1, 8000, 16).substr(0, 14)) + data)},
        {"no format before data", riff(data + fmt(1, 1, 8000, 16))},
        {"no data chunk", riff(fmt(1, 1, 8000, 16) + chunk("LIST", "abcd"))},
        {"float of 16 bits", riff(fmt(3, 1, 8000, 16) + data)},
        {"float of 24 bits", riff(fmt(3, 1, 8000, 24) + data)},
        {"ADPCM tag 2", riff(fmt(2, 1, 8000, 4) + data)},
        {"tag 0", riff(fmt(0, 1, 8000, 16) + data)},
        {"extensible of an unknown sub-format", riff(fmtExtensible(2, 44100, 32, 2) + data)},
        {"extensible with a 16-byte chunk", riff(fmt(0xFFFE, 2, 44100, 16) + data)},
        {"extensible cut short",
         riff(chunk("fmt ", formatFields(0xFFFE, 1, 8000, 16) + le16(22) + le16(16)) + data)},
        {"0 channels", riff(fmt(1, 0, 8000, 16) + data)},
        {"0 bits", riff(fmt(1, 1, 8000, 0) + data)},
        {"4 bits", riff(fmt(1, 1, 8000, 4) + data)},
        {"12 bits", riff(fmt(1, 1, 8000, 12) + data)},
        {"20 bits", riff(fmt(1, 1, 8000, 20) + data)},
        {"64 bits", riff(fmt(1, 1, 8000, 64) + data)},
        {"a chunk claiming 4 GiB before the data",
         riff(fmt(1, 1, 8000, 16) + chunkClaiming("LIST", 0xFFFFFFF0u, "abcd") + data)},
        {"text file", "This is not a sound file at all, only a line of text.\n"},
        {"bytes of an Ogg page", std::string("OggS\x00\x02", 6) + std::string(60, '\x01')},
    };
}

// Shared by the memory and disk tests. It has to return void because a failed ASSERT returns from
// the function it stands in; here that ends only this check, and the caller's loop goes on with
// the next case.
void expectRecord(const AudioSample* s, const Expected& e) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->channels, e.channels);
    EXPECT_EQ(s->sampleRate, e.sampleRate);
    EXPECT_EQ(s->bitsPerSample(), e.bits);
    EXPECT_EQ(s->size, e.samples.size());
    // Compares by length rather than up to a zero byte, so samples containing zeros are checked to
    // the end.
    EXPECT_EQ(recordBytes(*s), e.samples);
}

TEST(WavReader, ReadsGoodFilesThroughMemory) {
    for (const GoodCase& c : goodCases()) {
        SCOPED_TRACE(c.name);
        // The reader hands over a raw pointer that the caller owns; unique_ptr frees it at the end
        // of each turn, also when a check fails.
        std::unique_ptr<AudioSample> s(readFromMemory(c.file));
        expectRecord(s.get(), c.expected);
    }
}

TEST(WavReader, LoadsGoodFilesFromDisk) {
    test_files::ScratchDir dir;
    for (const GoodCase& c : goodCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<AudioSample> s(AudioSample::loadWav(dir.write("good.wav", c.file)));
        expectRecord(s.get(), c.expected);
    }
}

// Bad input gives null, prints nothing and leaves no stream open.
TEST(WavReader, RefusesBadFilesSilently) {
    test_files::ScratchDir dir;
    // Counted after the scratch directory exists, so that anything it may hold open is part of the
    // baseline.
    const int descriptors = test_files::openDescriptors();
    for (const BadCase& c : badCases()) {
        SCOPED_TRACE(c.name);
        // One capture spans both reads, so a message from either of them fails the case.
        testing::internal::CaptureStderr();
        std::unique_ptr<AudioSample> fromMemory(readFromMemory(c.file));
        std::unique_ptr<AudioSample> fromFile(AudioSample::loadWav(dir.write("bad.wav", c.file)));
        // Fetching the text also ends the capture. gtest allows one stderr capture at a time, so
        // this must happen before the next case starts its own.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(fromMemory, nullptr);
        EXPECT_EQ(fromFile, nullptr);
        // The baseline is not renewed between cases, so a descriptor leaked by one case makes the
        // later ones fail as well; the first name reported is the one to look at.
        EXPECT_EQ(test_files::openDescriptors(), descriptors);
    }
}

// Cuts the file at each possible length, which covers ends inside headers, the format fields, the
// pad byte of the odd LIST chunk and the samples.
TEST(WavReader, EveryPrefixOfAGoodFileIsSafe) {
    const std::string file =
        riff(chunk("LIST", "abc") + fmtExtensible(2, 44100, 24) + chunk("data", counting(60)));
    // Both ends are included: n = 0 is an empty stream and n = file.size() is the whole file.
    for (size_t n = 0; n <= file.size(); ++n) {
        const std::string prefix = file.substr(0, n);
        std::unique_ptr<AudioSample> s(readFromMemory(prefix));
        // Until the data chunk's header is complete there is nothing to play.
        const size_t dataStart = file.size() - 60;
        // The file has 140 bytes and its samples start at 80. A cut at exactly 80 therefore must
        // already load, as a record with no samples.
        if (n < dataStart) {
            EXPECT_EQ(s, nullptr) << n;
        } else {
            ASSERT_NE(s, nullptr) << n;
            // A frame takes 6 bytes in the file (two 24-bit samples) and 8 in the record (two
            // floats). With n = 87, 7 bytes of data hold one whole frame, so the size is 8; the
            // division has to come first to drop the partial frame.
            EXPECT_EQ(s->size, (n - dataStart) / 6 * 2 * 4) << n;
        }
    }
}

TEST(WavReader, UnopenableNamesGiveNullAndLeaveNoStream) {
    test_files::ScratchDir dir;
    const int descriptors = test_files::openDescriptors();
    const std::string names[] = {dir.file("missing.wav"), "", dir.file("")};
    for (const std::string& name : names)
        EXPECT_EQ(AudioSample::loadWav(name), nullptr) << name;
    // Compared once after all the names, so a failure here does not tell which of them left a
    // stream open.
    EXPECT_EQ(test_files::openDescriptors(), descriptors);
}

TEST(WavReader, ReadsAFileLargerThanTheFirstReadStep) {
    // Several growth steps of the memory path, and an odd length.
    const std::string samples = counting(3 * 65536 * 2 + 6);
    const std::string file = canonical(2, 44100, 16, samples);
    std::unique_ptr<AudioSample> s(readFromMemory(file));
    ASSERT_NE(s, nullptr);
    // The 393222 bytes are 98305 whole 4-byte frames and 2 bytes over, so 393220 are expected.
    EXPECT_EQ(recordBytes(*s), samples.substr(0, samples.size() / 4 * 4));
    test_files::ScratchDir dir;
    std::unique_ptr<AudioSample> f(AudioSample::loadWav(dir.write("large.wav", file)));
    ASSERT_NE(f, nullptr);
    // The memory record was checked against the samples above, so it can stand as the reference
    // for the disk path.
    EXPECT_EQ(recordBytes(*f), recordBytes(*s));
}

TEST(WavReader, ReadsOnlyThroughTheGivenFunction) {
    const std::string file = canonical(1, 8000, 16, counting(100));
    // Built here rather than by readFromMemory, whose stream is gone when it returns: the counters
    // are needed after the read.
    MemoryStream stream{&file};
    std::unique_ptr<AudioSample> s(
        AudioSample::readWav(reinterpret_cast<FILE*>(&stream), memoryRead));
    ASSERT_NE(s, nullptr);
    EXPECT_GT(stream.calls, 0u);
    // The samples are the last thing in the file, so reading all of them leaves the position at
    // its end, 44 header bytes plus 100.
    EXPECT_EQ(stream.position, file.size());
}

#if !defined(OMBRIX_SANITIZED) && !defined(_WIN32)
// In the child: limit the address space to what the process has plus
// 512 MiB, load both ways, exit 0 when both hold exactly the 4000 bytes.
[[noreturn]] void loadUnderAddressLimit(const std::string& path, const std::string& file) {
    // The first field of statm is the total size of the process's address space in pages.
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    // The 512 MiB on top are an eighth of the 4 GiB the file claims, so allocating the claim in
    // full cannot succeed.
    const rlim_t limit = pages * 4096ul + (512ul << 20);
    // Lowers the hard limit along with the soft one. An unprivileged process cannot raise it
    // again, so this must not run in the test process itself.
    const rlimit r{limit, limit};
    setrlimit(RLIMIT_AS, &r);
    std::unique_ptr<AudioSample> a(AudioSample::loadWav(path));
    std::unique_ptr<AudioSample> b(readFromMemory(file));
    // The pointers are tested before the sizes, so a refused file gives exit code 1 rather than a
    // crash. Exiting here also keeps the child from returning into the test.
    std::exit(a && b && a->size == 4000 && b->size == 4000 ? 0 : 1);
}
#endif

// A claimed size of 4 GiB must not be allocated: in a child process whose
// address space leaves room for far less, both paths still load the bytes
// that are there. (Sanitizers reserve terabytes of address space, so the
// limit cannot be set under them.)
TEST(WavReaderDeathTest, HugeClaimAllocatesOnlyWhatIsThere) {
#if defined(OMBRIX_SANITIZED)
    GTEST_SKIP() << "address-space limit not usable under a sanitizer";
#elif defined(_WIN32)
    GTEST_SKIP() << "Windows has no address-space limit (setrlimit RLIMIT_AS)";
#else
    test_files::ScratchDir dir;
    const std::string file =
        riff(fmt(1, 2, 22050, 16) + chunkClaiming("data", 0xFFFFFFFFu, counting(4000)));
    // Written before the child starts, while no address limit applies.
    const std::string path = dir.write("huge.wav", file);
    // The empty pattern accepts whatever the child prints; only the exit code decides. A child
    // ended by a signal, as after an uncaught bad_alloc, fails too.
    EXPECT_EXIT(loadUnderAddressLimit(path, file), testing::ExitedWithCode(0), "");
#endif
}

} // namespace
