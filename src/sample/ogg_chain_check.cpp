// The pages of a stream walked as the libraries' seekable opens walk them,
// with libogg under our own clean-up.
#include "sample/ogg_chain_check.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "sample/byte_source.h"
#include "sample/ogg_page_scan.h"

namespace {

// The first step of both libraries' search back from the end (CHUNKSIZE,
// OP_CHUNK_SIZE); a file with no page in its last chunk is checked as a
// chain.
constexpr int64_t kChunk = 65536;
// The largest page: header, 255 lacing values of 255 bytes each.
constexpr size_t kMaxPage = 27 + 255 + 255 * 255;

// An ogg_sync_state, cleared on every path.
class Sync {
  public:
    Sync() { ogg_sync_init(&state); }
    ~Sync() { ogg_sync_clear(&state); }
    Sync(const Sync&) = delete;
    Sync& operator=(const Sync&) = delete;
    ogg_sync_state state;
};

// The source's position, put back when the scope ends.
class KeepPosition {
  public:
    explicit KeepPosition(ByteSource& source) : source(source), position(source.tell()) {}
    ~KeepPosition() { source.seek(position, SEEK_SET); }
    KeepPosition(const KeepPosition&) = delete;
    KeepPosition& operator=(const KeepPosition&) = delete;

  private:
    ByteSource& source;
    int64_t position;
};

// The source as if it ended at end: what a library that reads no further
// than a bound sees.
class Cut : public ByteSource {
  public:
    Cut(ByteSource& source, int64_t end) : source(source), end(end) {}
    size_t read(void* buffer, size_t count) noexcept override {
        const int64_t at = source.tell();
        if (at < 0 || at >= end) return 0;
        return source.read(
            buffer, static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), end - at)));
    }
    bool seek(int64_t offset, int whence) noexcept override {
        if (whence == SEEK_END) return source.seek(end + offset, SEEK_SET);
        return source.seek(offset, whence);
    }
    int64_t tell() const noexcept override { return source.tell(); }
    int64_t length() const noexcept override { return end; }

  private:
    ByteSource& source;
    int64_t end;
};

// The end of the last page read from the start; false when there is none.
bool lastPageEnd(ByteSource& source, int64_t& end) {
    OggPageScan scan(source, 0);
    ogg_page page;
    int64_t at = 0;
    bool found = false;
    while (scan.next(page, at)) {
        end = at + page.header_len + page.body_len;
        found = true;
    }
    return found && !scan.failed();
}

// The serial number of the last page that the libraries find first
// searching back from the end (_get_prev_page_serial,
// op_get_prev_page_serial): the last page read forward from a chunk before
// the end, and where that page ends. False when there is none in that
// chunk.
bool lastPage(ByteSource& source, long& serial, int64_t& end) {
    OggPageScan scan(source, std::max<int64_t>(0, source.length() - kChunk));
    ogg_page page;
    int64_t at = 0;
    bool found = false;
    while (scan.next(page, at)) {
        serial = ogg_page_serialno(&page);
        end = at + page.header_len + page.body_len;
        found = true;
    }
    return found && !scan.failed();
}

// The serial numbers of the BOS pages from the first page on.
std::vector<long> firstBosSerials(ByteSource& source) {
    std::vector<long> serials;
    OggPageScan scan(source, 0);
    ogg_page page;
    int64_t at = 0;
    while (scan.next(page, at) && ogg_page_bos(&page))
        serials.push_back(ogg_page_serialno(&page));
    return serials;
}

// Whether a whole, valid page starts at offset.
bool pageStartsAt(ByteSource& source, int64_t offset) {
    Sync sync;
    char* buffer = ogg_sync_buffer(&sync.state, kMaxPage);
    if (!buffer || !source.seek(offset, SEEK_SET)) return false;
    ogg_sync_wrote(&sync.state, static_cast<long>(source.read(buffer, kMaxPage)));
    ogg_page page;
    return ogg_sync_pageseek(&sync.state, &page) > 0;
}

// Whether another valid page begins inside this one: reading on from a
// seek into the page, the library would find that one instead.
bool hidesPage(ByteSource& source, const ogg_page& page, int64_t at) {
    const long length = page.header_len + page.body_len;
    // The body follows the header in libogg's buffer.
    const unsigned char* bytes = page.header;
    for (long i = 1; i + 4 <= length; ++i) {
        const void* o = std::memchr(bytes + i, 'O', static_cast<size_t>(length - 3 - i));
        if (!o) break;
        i = static_cast<const unsigned char*>(o) - bytes;
        if (std::memcmp(bytes + i, "OggS", 4) != 0) continue;
        // The scan reads on from where it stood.
        KeepPosition keep(source);
        if (pageStartsAt(source, at + i)) return true;
    }
    return false;
}

struct Link {
    std::vector<long> serials; // of its BOS pages, sorted
    long streamSerial = 0;     // of the stream the library decodes
    int64_t headersEnd = 0;
    bool audio = false; // an audio page of that stream seen
};

bool sharesAllOrNone(const std::vector<long>& a, const std::vector<long>& b) {
    if (a == b) return true;
    for (const long s : a)
        if (std::binary_search(b.begin(), b.end(), s)) return false;
    return true;
}

// The chain walked page by page from the start, as described in the
// header.
bool cleanChain(ByteSource& source, const OggChainRules& rules, int64_t end) {
    Cut cut(source, end);
    std::vector<Link> links;
    OggPageScan scan(source, 0);
    ogg_page page;
    int64_t at = 0;
    bool previousBos = false;
    while (scan.next(page, at)) {
        if (hidesPage(source, page, at)) return false;
        const long serial = ogg_page_serialno(&page);
        const bool bos = ogg_page_bos(&page) != 0;
        if (bos && !previousBos) {
            // A link begins; the one before it is not the last.
            if (rules.audioPageBeforeNextLink && links.size() > 1 && !links.back().audio)
                return false;
            links.emplace_back();
            Link& link = links.back();
            // The first link's headers were read by the open itself.
            if (links.size() > 1) {
                KeepPosition keep(source);
                if (!rules.readLink(cut, at, link.streamSerial, link.headersEnd)) return false;
            }
        }
        if (links.empty()) return false; // the first page is no BOS page
        Link& link = links.back();
        std::vector<long>& serials = link.serials;
        const bool known = std::binary_search(serials.begin(), serials.end(), serial);
        if (bos) {
            // A serial number twice in one link, or a second stream where
            // the rules allow one.
            if (known || (rules.oneStreamPerLink && !serials.empty())) return false;
            serials.insert(std::upper_bound(serials.begin(), serials.end(), serial), serial);
        } else if (!known) {
            return false;
        }
        if (!bos && at >= link.headersEnd && serial == link.streamSerial &&
            ogg_page_granulepos(&page) != -1)
            link.audio = true;
        previousBos = bos;
    }
    if (scan.failed()) return false;
    for (size_t i = 0; i < links.size(); ++i)
        for (size_t j = i + 1; j < links.size(); ++j)
            if (!sharesAllOrNone(links[i].serials, links[j].serials)) return false;
    return true;
}

} // namespace

bool oggChainOpensCleanly(ByteSource& source, const long* firstLink, size_t count,
                          const OggChainRules& rules) noexcept {
    try {
        KeepPosition keep(source);
        std::vector<long> own;
        if (!firstLink) {
            own = firstBosSerials(source);
            firstLink = own.data();
            count = own.size();
        }
        long last = 0;
        int64_t end = 0;
        const bool found = lastPage(source, last, end);
        if (found && std::find(firstLink, firstLink + count, last) != firstLink + count)
            return true;
        // Where libopusfile's reading stops: the end of that page, which
        // its own search from the end found (when it belongs to another
        // link, none of the first is preferred to it), else the last page
        // of all.
        if (!rules.readsToLastPage)
            end = source.length();
        else if (!found && !lastPageEnd(source, end))
            return false;
        return cleanChain(source, rules, end);
    } catch (const std::bad_alloc&) {
        return false;
    }
}
