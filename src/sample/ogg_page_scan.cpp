// OggPageScan: libogg's framing, with the pages that check out taken
// without it.
#include "sample/ogg_page_scan.h"

#include <cstdio>

#include "sample/byte_source.h"
#include "sample/ogg_crc.h"

namespace {

// What a scan reads at a time. A chained stream is walked to its end: 64
// KiB at a time rather than 4 KiB took a fifth off that walk's time.
constexpr size_t kReadSize = 65536;

// libogg's page header: the capture pattern, the checksum at 22 (least
// significant byte first), the count of lacing values at 26.
constexpr long kHeader = 27;

} // namespace

OggPageScan::OggPageScan(ByteSource& source, int64_t from)
    : source(source), offset(from), positioned(source.seek(from, SEEK_SET)) {
    ogg_sync_init(&sync);
}

OggPageScan::~OggPageScan() {
    ogg_sync_clear(&sync);
}

OggPageScan::Look OggPageScan::takeCheckedPage(ogg_page& page) noexcept {
    // Only between two pages: libogg keeps nothing else from one call to
    // the next (headerbytes and bodybytes are 0 there).
    if (!oggCrcIsFast() || ogg_sync_check(&sync) != 0 || sync.headerbytes != 0)
        return Look::LeftToLibogg;
    unsigned char* p = sync.data + sync.returned;
    const long bytes = sync.fill - sync.returned;
    // libogg too waits for a whole header before it looks at one.
    if (bytes < kHeader) return Look::Short;
    if (p[0] != 'O' || p[1] != 'g' || p[2] != 'g' || p[3] != 'S') return Look::LeftToLibogg;
    const long headerLength = kHeader + p[26];
    if (bytes < headerLength) return Look::Short;
    long bodyLength = 0;
    for (long i = kHeader; i < headerLength; ++i)
        bodyLength += p[i];
    const long length = headerLength + bodyLength;
    if (bytes < length) return Look::Short;
    // The checksum is over the page with its own field as zeros.
    static const unsigned char zeros[4] = {0, 0, 0, 0};
    uint32_t crc = oggCrc(0, p, 22);
    crc = oggCrc(crc, zeros, 4);
    crc = oggCrc(crc, p + 26, static_cast<size_t>(length - 26));
    const uint32_t stored = static_cast<uint32_t>(p[22]) | static_cast<uint32_t>(p[23]) << 8 |
                            static_cast<uint32_t>(p[24]) << 16 | static_cast<uint32_t>(p[25]) << 24;
    if (crc != stored) return Look::LeftToLibogg;
    // As ogg_sync_pageseek returns a whole page.
    page.header = p;
    page.header_len = headerLength;
    page.body = p + headerLength;
    page.body_len = bodyLength;
    sync.unsynced = 0;
    sync.returned += static_cast<int>(length);
    return Look::Taken;
}

bool OggPageScan::readMore() noexcept {
    if (ended) return false;
    char* buffer = ogg_sync_buffer(&sync, kReadSize);
    if (!buffer) {
        positioned = false;
        return false;
    }
    const size_t n = source.read(buffer, kReadSize);
    if (n == 0) {
        ended = true;
        return false;
    }
    ogg_sync_wrote(&sync, static_cast<long>(n));
    return true;
}

bool OggPageScan::next(ogg_page& page, int64_t& at) noexcept {
    if (!positioned) return false;
    for (;;) {
        const Look look = takeCheckedPage(page);
        if (look == Look::Taken) {
            at = offset;
            offset += page.header_len + page.body_len;
            return true;
        }
        if (look == Look::Short && readMore()) continue;
        if (!positioned) return false;
        // What is left at the end, or no page by the quick look: libogg's.
        const long r = ogg_sync_pageseek(&sync, &page);
        if (r < 0) {
            offset -= r; // skipped bytes that are not a page
            continue;
        }
        if (r > 0) {
            at = offset;
            offset += r;
            return true;
        }
        if (!readMore()) return false;
    }
}
