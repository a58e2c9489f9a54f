// OggPageScan finds exactly the pages libogg's framing finds, from any
// offset, in real streams and in damaged ones: a byte changed anywhere
// (a checksum, a capture pattern, a lacing value, a body), bytes that are
// no page between pages, a stream cut short, and the fuzzers' inputs.

#include "sample/byte_source.h"
#include "sample/ogg_page_scan.h"
#include "sample/sound_tools.h"
#include "sample/test_files.h"

#include <ogg/ogg.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using sound_tools::sh;
using test_files::readFile;
using test_files::ScratchDir;

// One page as both sides report it: where it starts, counted from the start of the stream even
// when the search began later, and the lengths of its header and body. Only numbers are kept,
// since an ogg_page points into buffers that the next call may reuse.
struct Found {
    int64_t at;
    long header;
    long body;
    bool operator==(const Found& o) const {
        return at == o.at && header == o.header && body == o.body;
    }
};

// libogg alone, fed 4 KiB at a time.
std::vector<Found> liboggPages(const std::string& bytes, int64_t from) {
    std::vector<Found> pages;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // Pageseek gives lengths, not positions, so offset adds up what it consumed: a negative result
    // is bytes skipped, a positive one a whole page. From 100, results of -20 and 300 put the page
    // at 120 and leave offset at 420.
    int64_t offset = from;
    size_t fed = static_cast<size_t>(from);
    for (;;) {
        ogg_page page;
        const long r = ogg_sync_pageseek(&sync, &page);
        if (r < 0) {
            offset -= r;
        } else if (r > 0) {
            pages.push_back({offset, page.header_len, page.body_len});
            offset += r;
        } else {
            // Zero asks for more bytes, so with none left the list ends. A lacing value that
            // claims more than the rest of the stream ends it here too, even if whole pages
            // follow, and the scan has to stop likewise. The test is >= because from may lie past
            // the end of a tiny input.
            if (fed >= bytes.size()) break;
            const size_t n = std::min<size_t>(4096, bytes.size() - fed);
            std::memcpy(ogg_sync_buffer(&sync, static_cast<long>(n)), bytes.data() + fed, n);
            ogg_sync_wrote(&sync, static_cast<long>(n));
            fed += n;
        }
    }
    ogg_sync_clear(&sync);
    return pages;
}

std::vector<Found> scannedPages(const std::string& bytes, int64_t from) {
    std::vector<Found> pages;
    std::unique_ptr<ByteSource> source = memorySource(bytes.data(), bytes.size());
    OggPageScan scan(*source, from);
    ogg_page page;
    int64_t at = 0;
    while (scan.next(page, at)) {
        pages.push_back({at, page.header_len, page.body_len});
        // The page is the stream's bytes there.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.header),
                              static_cast<size_t>(page.header_len)),
                  bytes.substr(static_cast<size_t>(at), static_cast<size_t>(page.header_len)));
        // HasFailure looks at the whole current test, so one wrong page ends the loop instead of
        // repeating the message for each page after it.
        if (testing::Test::HasFailure()) break;
    }
    // next() returning false has to mean the end of the pages, for damaged bytes as well.
    EXPECT_FALSE(scan.failed());
    return pages;
}

// Starting at 1 cuts the first capture pattern, and the later offsets mostly land inside a page,
// so the scan must find its footing again. For 9000 bytes they are 0, 1, 3000 and 4507.
void expectSamePages(const std::string& bytes, const std::string& what) {
    for (const int64_t from : {int64_t{0}, int64_t{1}, static_cast<int64_t>(bytes.size() / 3),
                               static_cast<int64_t>(bytes.size() / 2 + 7)}) {
        ASSERT_EQ(scannedPages(bytes, from), liboggPages(bytes, from)) << what << ", from " << from;
    }
}

class OggPageScanTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new ScratchDir;
        // Two Opus links, and a Vorbis stream with its longer pages.
        const std::string a = dir->file("a.opus"), b = dir->file("b.opus");
        const std::string tone = "sox -n -r 48000 -c 2 -b 16 -t wav - synth 2 sine 440 pinknoise";
        // The outcome is only stored here, and each test that needs the streams asserts it. The
        // delay of 200 ms splits 2 seconds into about ten audio pages a link, enough for the page
        // numbers that DamagedStreams picks.
        made = sh(tone + " | opusenc --quiet --max-delay 200 --serial 11 - '" + a + "'") &&
               sh(tone + " | opusenc --quiet --max-delay 200 --serial 12 - '" + b + "'") &&
               sh("cat '" + a + "' '" + b + "' > '" + dir->file("chain.opus") + "'") &&
               sh(tone + " | oggenc -Q -s 5 -o '" + dir->file("music.ogg") + "' -");
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static ScratchDir* dir;
    static bool made;
};
ScratchDir* OggPageScanTest::dir = nullptr;
bool OggPageScanTest::made = false;

TEST_F(OggPageScanTest, RealStreams) {
    ASSERT_TRUE(made) << "sox, opusenc and oggenc make the streams";
    for (const char* name : {"chain.opus", "music.ogg"}) {
        const std::string bytes = readFile(dir->file(name));
        // Two empty lists would compare equal, so the reference must first have found pages.
        ASSERT_GT(liboggPages(bytes, 0).size(), 5u) << name;
        expectSamePages(bytes, name);
    }
}

TEST_F(OggPageScanTest, DamagedStreams) {
    ASSERT_TRUE(made) << "sox, opusenc and oggenc make the streams";
    const std::string bytes = readFile(dir->file("chain.opus"));
    const std::vector<Found> pages = liboggPages(bytes, 0);
    // A byte changed: in every field of a few pages' headers, and at 200
    // places through the stream.
    std::vector<size_t> places;
    // The three extra places reach into the body. A header with one lacing value is 28 bytes,
    // which gives 31 places.
    for (size_t p : {size_t{0}, size_t{1}, pages.size() / 2, pages.size() - 1})
        for (long i = 0; i < pages[p].header + 3; ++i)
            places.push_back(static_cast<size_t>(pages[p].at + i));
    for (size_t i = 0; i < 200; ++i)
        places.push_back(i * (bytes.size() / 200) + i % 13);
    for (const size_t place : places) {
        // The last page's body may be shorter than the three extra bytes, which would index past
        // the end.
        if (place >= bytes.size()) continue;
        // Lowest bit, highest bit and all bits: 'O', 0x4F, becomes 0x4E, 0xCF or 0xB0. None is
        // zero, so the byte always changes.
        for (const unsigned char change : {0x01, 0x80, 0xFF}) {
            std::string damaged = bytes;
            damaged[place] = static_cast<char>(damaged[place] ^ change);
            expectSamePages(damaged,
                            "byte " + std::to_string(place) + " ^ " + std::to_string(change));
            // The ASSERT in expectSamePages leaves only that function, so the loops have to be
            // stopped here.
            if (HasFatalFailure()) return;
        }
    }
    // Bytes that are no page, or look like one, between pages and at the
    // ends; the stream cut short inside its pages.
    const std::string junk[] = {"x", "OggS", std::string("OggS\0\0\0", 7), std::string(300, 'O'),
                                bytes.substr(static_cast<size_t>(pages[3].at), 40)};
    // A false start directly before a real page must not swallow it. The index pages.size() stands
    // for the end of the stream, where the junk is the last thing read.
    for (const std::string& j : junk)
        for (const size_t p : {size_t{0}, size_t{2}, pages.size() / 2, pages.size()}) {
            const size_t at = p < pages.size() ? static_cast<size_t>(pages[p].at) : bytes.size();
            expectSamePages(bytes.substr(0, at) + j + bytes.substr(at),
                            "junk before page " + std::to_string(p));
        }
    // The added cut varies where in a page the stream ends: 40000 bytes are cut to 1001, 2002 and
    // so on up to 39039.
    for (size_t cut = 1; cut < 40; ++cut)
        expectSamePages(bytes.substr(0, bytes.size() * cut / 40 + cut),
                        "cut " + std::to_string(cut));
}

TEST_F(OggPageScanTest, FuzzersInputs) {
    const std::string here = __FILE__;
    // The inputs are found from this source's own path, by what precedes its last "/tests/".
    const std::filesystem::path fuzz = here.substr(0, here.rfind("/tests/")) + "/fuzz";
    size_t files = 0;
    for (const char* folder : {"regressions/ogg", "regressions/opus", "seeds/ogg"}) {
        // A directory_iterator on a folder that does not exist would throw.
        if (!std::filesystem::exists(fuzz / folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(fuzz / folder)) {
            expectSamePages(readFile(entry.path().generic_string()),
                            entry.path().filename().generic_string());
            ++files;
        }
    }
    // Without this, missing or empty folders would pass unnoticed.
    EXPECT_GT(files, 0u);
}

} // namespace
