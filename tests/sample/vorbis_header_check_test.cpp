// The header check in front of the Ogg Vorbis decoder: hand-built streams
// that reproduce each known way of corrupting stb_vorbis 1.22's setup are
// refused, the same streams made sound are accepted and decode, and files
// written by real encoders still pass.
#include "sample/vorbis_header_check.h"

#include "sample/audio_sample.h"
#include "sample/ogg_loader.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// ---- a writer of Vorbis packets, bit by bit, least significant first ----

class BitWriter {
  public:
    void put(uint32_t value, unsigned bits) {
        for (unsigned i = 0; i < bits; ++i, ++m_bit) {
            if ((m_bit & 7) == 0) m_bytes.push_back(0);
            if ((value >> i) & 1) m_bytes.back() |= uint8_t(1u << (m_bit & 7));
        }
    }
    void putBytes(const std::string& s) {
        for (unsigned char c : s)
            put(c, 8);
    }
    void header(unsigned type) {
        put(type, 8);
        putBytes("vorbis");
    }
    const Bytes& bytes() const { return m_bytes; }

  private:
    Bytes m_bytes;
    unsigned long m_bit = 0;
};

// What one hand-built stream looks like; each field is one way to bend it.
struct Stream {
    unsigned channels = 1;
    uint32_t rate = 22050;
    std::string vendor = "fixture";
    std::vector<std::string> comments{"TITLE=tone"};
    // When set, these replace the honest lengths and counts in the comment
    // header (the bytes that follow stay as they are).
    bool lieVendorLength = false;
    uint32_t vendorLength = 0;
    bool lieCommentCount = false;
    uint32_t commentCount = 0;
    int lieCommentIndex = -1; // which comment's length is replaced
    uint32_t commentLength = 0;
    unsigned submaps = 1;
    // A third codebook, sparse with no used entry, used as the floor's
    // class master book.
    bool emptySparseBook = false;
    unsigned audioPackets = 24;
    // Byte-level damage applied after the pages are written.
    std::function<void(Bytes&)> damage;
};

Bytes identification(const Stream& s) {
    BitWriter w;
    w.header(1);
    w.put(0, 32); // version
    w.put(s.channels, 8);
    w.put(s.rate, 32);
    w.put(0, 32);
    w.put(64000, 32);
    w.put(0, 32);
    w.put(8, 4);  // short blocks: 256
    w.put(11, 4); // long blocks: 2048
    w.put(1, 1);
    return w.bytes();
}

Bytes comment(const Stream& s) {
    BitWriter w;
    w.header(3);
    w.put(s.lieVendorLength ? s.vendorLength : uint32_t(s.vendor.size()), 32);
    w.putBytes(s.vendor);
    w.put(s.lieCommentCount ? s.commentCount : uint32_t(s.comments.size()), 32);
    for (size_t i = 0; i < s.comments.size(); ++i) {
        bool lie = int(i) == s.lieCommentIndex;
        w.put(lie ? s.commentLength : uint32_t(s.comments[i].size()), 32);
        w.putBytes(s.comments[i]);
    }
    w.put(1, 1);
    return w.bytes();
}

// A float in Vorbis's packing: 21-bit mantissa, 10-bit exponent, sign.
uint32_t vorbisFloat(uint32_t mantissa, int exponent) {
    return mantissa | uint32_t(exponent + 788) << 21;
}

void twoEntryBook(BitWriter& w, bool withValues) {
    w.put(0x564342, 24);
    w.put(1, 16); // dimensions
    w.put(2, 24); // entries
    w.put(0, 1);  // not ordered
    w.put(0, 1);  // not sparse
    w.put(0, 5);  // length 1
    w.put(0, 5);  // length 1
    if (!withValues) {
        w.put(0, 4);
        return;
    }
    w.put(1, 4);                   // lookup type 1
    w.put(vorbisFloat(1, -1), 32); // minimum -0.5 ... any value works
    w.put(vorbisFloat(1, -2), 32); // delta
    w.put(3, 4);                   // 4 bits a value
    w.put(0, 1);                   // no sequence
    w.put(0, 4);                   // two values
    w.put(1, 4);
}

Bytes setup(const Stream& s) {
    BitWriter w;
    w.header(5);
    w.put(s.emptySparseBook ? 2 : 1, 8); // codebooks - 1
    twoEntryBook(w, false);              // book 0: floor
    twoEntryBook(w, true);               // book 1: residue
    if (s.emptySparseBook) {
        w.put(0x564342, 24);
        w.put(1, 16);
        w.put(8, 24);
        w.put(0, 1); // not ordered
        w.put(1, 1); // sparse
        for (int e = 0; e < 8; ++e)
            w.put(0, 1); // no entry used
        w.put(0, 4);
    }
    w.put(0, 6); // one time-domain value
    w.put(0, 16);
    w.put(0, 6);  // one floor
    w.put(1, 16); // floor type 1
    w.put(1, 5);  // one partition
    w.put(0, 4);  // of class 0
    w.put(0, 3);  // class 0: one dimension
    unsigned subclasses = s.emptySparseBook ? 1 : 0;
    w.put(subclasses, 2);
    if (subclasses) w.put(2, 8); // master book
    for (unsigned k = 0; k < (1u << subclasses); ++k)
        w.put(1, 8); // book 0
    w.put(1, 2);     // multiplier 2
    w.put(8, 4);     // range bits
    w.put(128, 8);   // the one extra X
    w.put(0, 6);     // one residue
    w.put(2, 16);    // type 2
    w.put(0, 24);    // begin
    w.put(256, 24);
    w.put(31, 24); // partitions of 32
    w.put(0, 6);   // one classification
    w.put(0, 8);   // class book 0
    w.put(1, 3);   // cascade: a book in pass 0
    w.put(0, 1);
    w.put(1, 8); // book 1
    w.put(0, 6); // one mapping
    w.put(0, 16);
    if (s.submaps > 1) {
        w.put(1, 1);
        w.put(s.submaps - 1, 4);
    } else {
        w.put(0, 1);
    }
    w.put(0, 1); // no coupling
    w.put(0, 2);
    if (s.submaps > 1)
        for (unsigned c = 0; c < s.channels; ++c)
            w.put(0, 4);
    for (unsigned m = 0; m < s.submaps; ++m) {
        w.put(0, 8);
        w.put(0, 8); // floor 0
        w.put(0, 8); // residue 0
    }
    w.put(0, 6); // one mode
    w.put(0, 1);
    w.put(0, 16);
    w.put(0, 16);
    w.put(0, 8);
    w.put(1, 1);
    return w.bytes();
}

Bytes audioPacket(const Stream& s, unsigned n) {
    BitWriter w;
    w.put(0, 1); // audio
    for (unsigned c = 0; c < s.channels; ++c) {
        w.put(1, 1);           // floor used
        w.put(40 + n % 20, 7); // first two Y values
        w.put(60, 7);
        w.put(0, 1);     // master book code (when there is one)
        w.put(n & 1, 1); // book 0 code
    }
    for (int i = 0; i < 6; ++i)
        w.put(0x5a ^ (n * 7 + i), 8);
    return w.bytes();
}

void appendPage(Bytes& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Pages as libvorbis lays them out: the first header alone, the other two
// together on the next page, audio after them.
Bytes build(const Stream& s) {
    ogg_stream_state os;
    ogg_stream_init(&os, 0x1234);
    Bytes out;
    ogg_page page;
    std::vector<Bytes> headers{identification(s), comment(s), setup(s)};
    for (size_t i = 0; i < headers.size(); ++i) {
        ogg_packet p{};
        p.packet = headers[i].data();
        p.bytes = long(headers[i].size());
        p.b_o_s = i == 0;
        p.packetno = ogg_int64_t(i);
        ogg_stream_packetin(&os, &p);
        if (i == 0 || i == 2)
            while (ogg_stream_flush(&os, &page))
                appendPage(out, page);
    }
    for (unsigned n = 0; n < s.audioPackets; ++n) {
        Bytes a = audioPacket(s, n);
        ogg_packet p{};
        p.packet = a.data();
        p.bytes = long(a.size());
        p.e_o_s = n + 1 == s.audioPackets;
        p.granulepos = ogg_int64_t(n) * 128;
        p.packetno = ogg_int64_t(3 + n);
        ogg_stream_packetin(&os, &p);
    }
    while (ogg_stream_flush(&os, &page))
        appendPage(out, page);
    ogg_stream_clear(&os);
    if (s.damage) s.damage(out);
    return out;
}

// Offset of the n-th page (0-based) of a stream.
size_t pageOffset(const Bytes& b, int n) {
    size_t pos = 0;
    for (int i = 0; i < n; ++i) {
        size_t body = 0;
        for (unsigned k = 0; k < b[pos + 26]; ++k)
            body += b[pos + 27 + k];
        pos += 27 + b[pos + 26] + body;
    }
    return pos;
}

bool decodes(const Bytes& b, int* frames = nullptr) {
    int channels = 0, rate = 0;
    short* out = nullptr;
    int n = stb_vorbis_decode_memory(b.data(), int(b.size()), &channels, &rate, &out);
    std::free(out);
    if (frames) *frames = n;
    return n >= 0;
}

std::string scratchDir() {
    const char* t = std::getenv("OMBRIX_TEST_TMP");
    std::string dir = std::string(t && *t ? t : "/tmp") + "/vorbis_header_check";
    std::string cmd = "mkdir -p '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) return "/tmp";
    return dir;
}

bool writeFile(const std::string& path, const Bytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

bool haveTool(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// ---- the hand-built streams ----

TEST(VorbisHeaderCheck, SoundHandBuiltStreamIsAcceptedAndDecodes) {
    for (unsigned channels : {1u, 2u}) {
        Stream s;
        s.channels = channels;
        Bytes b = build(s);
        EXPECT_TRUE(vorbisHeadersAcceptable(b.data(), b.size())) << channels;
        int frames = -1;
        EXPECT_TRUE(decodes(b, &frames)) << channels;
        EXPECT_GT(frames, 0) << channels;
    }
}

struct Refused {
    const char* name;
    std::function<void(Stream&)> bend;
};

const Refused kRefused[] = {
    // A vendor length of -1 makes the decoder allocate 0 bytes and write
    // the terminator before it; -9 makes it ask for 2^64 - 8 bytes and
    // take the failure path with half-built state.
    {"negative vendor length (-1)",
     [](Stream& s) { s.lieVendorLength = true, s.vendorLength = 0xffffffffu; }},
    {"negative vendor length (-9)",
     [](Stream& s) { s.lieVendorLength = true, s.vendorLength = 0xfffffff7u; }},
    {"vendor length past the packet",
     [](Stream& s) { s.lieVendorLength = true, s.vendorLength = 0x7ffffff0u; }},
    // 8 x 0x20000001 wraps to 8 bytes in the decoder's int size: the
    // comment pointer table is allocated far too small and written past.
    {"comment count that overflows the table size",
     [](Stream& s) { s.lieCommentCount = true, s.commentCount = 0x20000001u; }},
    // 8 x 0x7fffffff cannot be allocated: the table stays null while its
    // length stays set, and tearing down reads through the null table.
    {"comment count whose table cannot be allocated",
     [](Stream& s) { s.lieCommentCount = true, s.commentCount = 0x7fffffffu; }},
    // The second comment's allocation fails; the third pointer was never
    // set, and tearing down frees it.
    {"comment length that cannot be allocated",
     [](Stream& s) {
         s.comments = {"A=1", "B=2", "C=3"};
         s.lieCommentIndex = 1, s.commentLength = 0xfffffff7u;
     }},
    {"comment count past the packet",
     [](Stream& s) { s.lieCommentCount = true, s.commentCount = 1000; }},
    // The format allows 16 submaps, the decoder's tables hold 15.
    {"16 submaps", [](Stream& s) { s.submaps = 16; }},
    // Decoding through a sparse book with no entry reads before a null
    // table of sorted values.
    {"sparse codebook without entries", [](Stream& s) { s.emptySparseBook = true; }},
    {"17 channels", [](Stream& s) { s.channels = 17; }},
    {"sample rate beyond int", [](Stream& s) { s.rate = 0x80000000u; }},
    {"sample rate 0", [](Stream& s) { s.rate = 0; }},
    // The decoder checks no CRC: a header page that libogg would skip must
    // not be read by the decoder instead.
    {"header page with a wrong CRC",
     [](Stream& s) { s.damage = [](Bytes& b) { b[pageOffset(b, 1) + 22] ^= 0x01; }; }},
    {"header page of another stream",
     [](Stream& s) {
         s.damage = [](Bytes& b) {
             size_t p = pageOffset(b, 1);
             b[p + 14] ^= 0x01;
             // Keep the CRC right so that only the serial number differs.
             ogg_page page{};
             page.header = b.data() + p;
             page.header_len = 27 + b[p + 26];
             page.body = b.data() + p + page.header_len;
             page.body_len = long(pageOffset(b, 2) - p) - page.header_len;
             ogg_page_checksum_set(&page);
         };
     }},
    {"garbage before the first page",
     [](Stream& s) { s.damage = [](Bytes& b) { b.insert(b.begin(), 3, 'x'); }; }},
    {"cut in the setup header",
     [](Stream& s) { s.damage = [](Bytes& b) { b.resize(pageOffset(b, 1) + 60); }; }},
    {"not Ogg at all",
     [](Stream& s) {
         s.damage = [](Bytes& b) {
             std::string wav = "RIFF\x24\0\0\0WAVEfmt ";
             b.assign(wav.begin(), wav.end());
         };
     }},
    {"empty", [](Stream& s) { s.damage = [](Bytes& b) { b.clear(); }; }},
};

TEST(VorbisHeaderCheck, EveryBentStreamIsRefused) {
    for (const Refused& row : kRefused) {
        Stream s;
        row.bend(s);
        Bytes b = build(s);
        EXPECT_FALSE(vorbisHeadersAcceptable(b.data(), b.size())) << row.name;
    }
}

TEST(VorbisHeaderCheck, RefusesThroughFilesAndStreamsToo) {
    std::string dir = scratchDir();
    for (const Refused& row : kRefused) {
        Stream s;
        row.bend(s);
        std::string path = dir + "/bent.ogg";
        ASSERT_TRUE(writeFile(path, build(s)));
        EXPECT_FALSE(vorbisHeadersAcceptable(path)) << row.name;
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_FALSE(vorbisHeadersAcceptable(f)) << row.name;
        std::fclose(f);
    }
    std::string good = dir + "/sound.ogg";
    ASSERT_TRUE(writeFile(good, build(Stream())));
    EXPECT_TRUE(vorbisHeadersAcceptable(good));
    EXPECT_FALSE(vorbisHeadersAcceptable(dir + "/does-not-exist.ogg"));
    EXPECT_FALSE(vorbisHeadersAcceptable(static_cast<FILE*>(nullptr)));
    EXPECT_FALSE(vorbisHeadersAcceptable(nullptr, 0));
}

// The loader asks the check first: none of the bent streams is decoded,
// the sound ones are.
TEST(VorbisHeaderCheck, LoadOggRefusesBentStreamsAndLoadsSoundOnes) {
    std::string path = scratchDir() + "/load.ogg";
    for (const Refused& row : kRefused) {
        Stream s;
        row.bend(s);
        ASSERT_TRUE(writeFile(path, build(s)));
        AudioSample* sample = loadOgg(path);
        EXPECT_EQ(sample, nullptr) << row.name;
        delete sample;
    }
    for (unsigned channels : {1u, 2u}) {
        Stream s;
        s.channels = channels;
        ASSERT_TRUE(writeFile(path, build(s)));
        AudioSample* sample = loadOgg(path);
        ASSERT_NE(sample, nullptr) << channels;
        EXPECT_EQ(sample->channels, channels);
        EXPECT_EQ(sample->sampleRate, 22050u);
        EXPECT_EQ(sample->bitsPerSample(), 16);
        EXPECT_GT(sample->size, 0u);
        delete sample;
    }
}

// Headers longer than one read of the file (a large comment, as tagging
// tools write for cover art) are followed across reads and pages.
TEST(VorbisHeaderCheck, LongCommentSpanningManyPagesIsAccepted) {
    Stream s;
    s.comments = {std::string("NOTE=") + std::string(300000, 'n'), "B=2"};
    Bytes b = build(s);
    EXPECT_TRUE(vorbisHeadersAcceptable(b.data(), b.size()));
    std::string path = scratchDir() + "/long_comment.ogg";
    ASSERT_TRUE(writeFile(path, b));
    EXPECT_TRUE(vorbisHeadersAcceptable(path));
    EXPECT_TRUE(decodes(b));
}

// Every prefix of a sound stream that ends before the setup header is
// complete is refused; every longer one is accepted.
TEST(VorbisHeaderCheck, PrefixesAreAcceptedOnlyOnceTheHeadersAreWhole) {
    Bytes b = build(Stream());
    size_t headersEnd = pageOffset(b, 2);
    for (size_t n = 0; n <= headersEnd + 10 && n <= b.size(); ++n)
        EXPECT_EQ(vorbisHeadersAcceptable(b.data(), n), n >= headersEnd) << n;
}

// Not a check: with OMBRIX_OGG_FIXTURE_DIR set, writes the hand-built
// streams there, as seeds for the fuzzer and for trying them on the bare
// decoder.
TEST(VorbisHeaderCheck, WritesFixturesWhenAsked) {
    const char* dir = std::getenv("OMBRIX_OGG_FIXTURE_DIR");
    if (!dir || !*dir) GTEST_SKIP() << "OMBRIX_OGG_FIXTURE_DIR not set";
    for (unsigned channels : {1u, 2u}) {
        Stream s;
        s.channels = channels;
        std::string path = std::string(dir) + "/sound-" + std::to_string(channels) + "ch.ogg";
        ASSERT_TRUE(writeFile(path, build(s)));
    }
    int n = 0;
    for (const Refused& row : kRefused) {
        Stream s;
        row.bend(s);
        char name[32];
        std::snprintf(name, sizeof name, "/bent-%02d.ogg", n++);
        ASSERT_TRUE(writeFile(std::string(dir) + name, build(s))) << row.name;
    }
}

// Inputs the fuzzer once stopped on, kept in fuzz/regressions/ogg: loading
// them gives a record or null, and nothing else happens.
TEST(VorbisHeaderCheck, FuzzerRegressionInputsLoadOrAreRefused) {
    std::string here = __FILE__;
    std::string dir = here.substr(0, here.rfind("/tests/")) + "/fuzz/regressions/ogg";
    std::string list = scratchDir() + "/regressions.txt";
    std::string cmd = "ls '" + dir + "'/* > '" + list + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "no regression inputs";
    FILE* f = std::fopen(list.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[4096];
    int n = 0;
    while (std::fgets(line, sizeof line, f)) {
        std::string path(line);
        if (!path.empty() && path.back() == '\n') path.pop_back();
        delete loadOgg(path);
        ++n;
    }
    std::fclose(f);
    EXPECT_GT(n, 0);
}

// ---- files written by real encoders ----

struct Encoded {
    const char* name;
    const char* command; // %s: the output path
};

const Encoded kEncoded[] = {
    {"oggenc mono", "sox -n -r 22050 -c 1 -b 16 -t wav - synth 0.5 sine 440 | oggenc -Q -o %s -"},
    {"oggenc stereo",
     "sox -n -r 44100 -c 2 -b 16 -t wav - synth 1 sine 440 sine 660 | oggenc -Q -q 6 -o %s -"},
    {"oggenc low quality 8 kHz",
     "sox -n -r 8000 -c 1 -b 16 -t wav - synth 0.3 noise | oggenc -Q -q -1 -o %s -"},
    {"oggenc with long tags",
     "sox -n -r 22050 -c 1 -b 16 -t wav - synth 0.2 sine 300 | oggenc -Q -c "
     "COMMENT=$(head -c 70000 /dev/zero | tr '\\0' c) -t title -a artist -o %s -"},
    {"oggenc six channels",
     "sox -n -r 48000 -c 6 -b 16 -t wav - synth 0.2 sine 200 | oggenc -Q -o %s -"},
    {"ffmpeg libvorbis",
     "ffmpeg -v error -y -f lavfi -i sine=frequency=500:duration=0.4 -ac 2 -c:a libvorbis %s"},
    {"sox vorbis", "sox -n -r 32000 -c 2 %s synth 0.3 sine 700"},
};

TEST(VorbisHeaderCheck, FilesFromRealEncodersAreAccepted) {
    if (!haveTool("oggenc") || !haveTool("sox") || !haveTool("ffmpeg"))
        GTEST_SKIP() << "encoders not installed";
    std::string dir = scratchDir();
    int n = 0;
    for (const Encoded& e : kEncoded) {
        std::string path = dir + "/encoded" + std::to_string(n++) + ".ogg";
        std::remove(path.c_str());
        char cmd[512];
        std::snprintf(cmd, sizeof cmd, e.command, ("'" + path + "'").c_str());
        std::string quiet = std::string(cmd) + " 2>/dev/null";
        ASSERT_EQ(std::system(quiet.c_str()), 0) << e.name;
        EXPECT_TRUE(vorbisHeadersAcceptable(path)) << e.name;
        AudioSample* sample = loadOgg(path);
        EXPECT_NE(sample, nullptr) << e.name;
        if (sample) {
            EXPECT_GT(sample->size, 0u) << e.name;
        }
        delete sample;
    }
}

} // namespace
