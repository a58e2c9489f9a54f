// OggPageScan: the pages of an Ogg stream from an offset on, exactly as
// libogg's framing (ogg_sync_pageseek) finds them from there: CRC checked,
// whatever lies between them skipped.
#pragma once

#include <ogg/ogg.h>

#include <cstdint>

class ByteSource;

// libogg checks each page's CRC with tables, which is most of the time of
// a walk through a long stream. Where oggCrc is fast (sample/ogg_crc.h),
// a page that starts where the last one ended and checks out is taken
// here at once, as libogg would take it; everything else (a bad checksum,
// bytes that are no page, a page cut short by the end of the stream) is
// left to libogg, whose state between two pages is only where it stands.
// Which pages libogg finds does not depend on how the bytes are handed to
// it, so a page cut by the end of a read is read whole first.
class OggPageScan {
  public:
    OggPageScan(ByteSource& source, int64_t from);
    ~OggPageScan();
    OggPageScan(const OggPageScan&) = delete;
    OggPageScan& operator=(const OggPageScan&) = delete;

    // The next page and its offset; false at the end, or when the source
    // cannot be read or memory runs out (then failed() says so). The page
    // points into the scan's buffer, valid until the next call.
    bool next(ogg_page& page, int64_t& at) noexcept;

    bool failed() const { return !positioned; }

  private:
    enum class Look { Taken, Short, LeftToLibogg };
    // Taken: the page at the read position, whole, with the right
    // checksum. Short: a page may start there but is not whole yet (libogg
    // would wait for more too).
    Look takeCheckedPage(ogg_page& page) noexcept;
    // More of the source into libogg's buffer; false at its end, or when
    // memory runs out (then positioned is false).
    bool readMore() noexcept;

    ByteSource& source;
    ogg_sync_state sync;
    int64_t offset;
    bool positioned;
    bool ended = false;
};
