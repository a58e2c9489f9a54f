// oggChainOpensCleanly: whether an Ogg file library can finish opening a
// stream without losing memory, checked before it tries.
//
// libvorbisfile 1.3.7 and libopusfile 0.12 find the links of a chained
// stream by bisection, and both lose what they have read of a link when
// the open fails right after it:
// - libvorbisfile's _bisect_forward_serialno reads each further link's
//   headers into a vorbis_info and a vorbis_comment of its own stack frame
//   (with a list of the link's serial numbers), and returns at once when
//   anything after them fails: the next link's headers, or a link with no
//   audio page, whose search for its first granule position eats the next
//   link's first page. A fuzzed file lost 18,577 bytes so on each refused
//   open, in a plain ov_fopen as much as through callbacks.
// - libopusfile's op_bisect_forward_serialno parses a link's tags before
//   counting the link, and returns without freeing them when
//   op_find_initial_pcm_offset then fails on it (a link whose first
//   granule position it cannot find, with a pre-skip): 92 bytes a refused
//   open.
// Nothing of it can be reached from outside, so such a stream is refused
// here, after the library has read the first link (ov_test_callbacks,
// op_test_callbacks) and before it looks for more (ov_test_open,
// op_test_open).
#pragma once

#include <cstddef>
#include <cstdint>

class ByteSource;

struct OggChainRules {
    // The library's reading of one link from its first page at offset on,
    // as its bisection reads it, but opened with no seek function (then the
    // libraries read the one link and free all of it when they refuse it):
    // false when refused, else the serial number of the link's stream that
    // the library decodes and the offset just past the pages read.
    bool (*readLink)(ByteSource& source, int64_t offset, long& serial, int64_t& headersEnd);
    // libvorbisfile: every link but the first and the last must have an
    // audio page (a granule position) of its stream before the next link.
    bool audioPageBeforeNextLink;
    // libopusfile: a chain's links may hold only one stream each, since a
    // link without audio leaves its search for the next link at that
    // link's second page, which must then not be a BOS page.
    bool oneStreamPerLink;
    // libopusfile: its search for a link's first granule position reads
    // no further than the end of the stream's last page, and readLink is
    // given the stream cut there.
    bool readsToLastPage;
};

// firstLink: the serial numbers of the first link's BOS pages as the
// library keeps them after reading the first link, or null to take them
// from the file (every BOS page from the first page on). True when the
// library's open cannot reach its losing path:
// - the last page that the library finds from the end (the last page read
//   forward from 64 KiB before the end) belongs to the first link: the
//   library then looks for no other link;
// - or else the stream is a clean chain: no page hides inside another,
//   every link starts with BOS pages of distinct serial numbers and holds
//   only pages of those streams, two links share all their streams or
//   none, and every link after the first is read by rules.readLink (with
//   the rules' other conditions).
// False also when memory runs out or the source cannot be read. The
// source's position is kept.
bool oggChainOpensCleanly(ByteSource& source, const long* firstLink, size_t count,
                          const OggChainRules& rules) noexcept;
