// vorbisHeadersAcceptable: see the header for why the decoder needs it.
//
// Three views of the same bytes must agree before a file is decoded:
//  1. the decoder's own walk: pages read one after the other from offset 0,
//     without CRC or stream checks, packets joined from their lacing values
//     exactly as stb_vorbis joins them;
//  2. libogg's: pages found by ogg_sync with every CRC right, no byte
//     skipped, one serial number, page numbers counting up from 0;
//  3. libvorbis's vorbis_synthesis_headerin on each of the three packets.
// Then the packets are walked once more here with the limits that
// stb_vorbis 1.22 relies on but does not check for itself.
#include "sample/vorbis_header_check.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// ---- limits of the decoder that libvorbis does not share ----

// The decoder's fixed per-channel tables (STB_VORBIS_MAX_CHANNELS).
const unsigned kMaxChannels = 16;
// A mapping's submap tables hold 15 entries; the format allows 16.
const unsigned kMaxSubmaps = 15;
// The decoder hands the sample rate back as an int.
const uint32_t kMaxSampleRate = 0x7fffffffu;

// ---- the file's bytes, read as far as the headers reach ----

class ByteWindow {
  public:
    explicit ByteWindow(FILE* stream) : m_stream(stream) {}
    ByteWindow(const unsigned char* bytes, size_t size) : m_fixed(bytes), m_fixedSize(size) {}

    // Makes bytes [0, end) readable; false when the source holds fewer.
    bool reach(size_t end) {
        if (m_fixed) return end <= m_fixedSize;
        while (m_buffer.size() < end) {
            if (!m_stream || std::feof(m_stream) || std::ferror(m_stream)) return false;
            size_t want = end - m_buffer.size();
            if (want < kChunk) want = kChunk;
            size_t old = m_buffer.size();
            m_buffer.resize(old + want);
            size_t got = std::fread(m_buffer.data() + old, 1, want, m_stream);
            m_buffer.resize(old + got);
            if (got == 0) return false;
        }
        return true;
    }
    const unsigned char* data() const { return m_fixed ? m_fixed : m_buffer.data(); }

  private:
    static const size_t kChunk = 64 * 1024;
    FILE* m_stream = nullptr;
    const unsigned char* m_fixed = nullptr;
    size_t m_fixedSize = 0;
    Bytes m_buffer;
};

// ---- view 1: the pages and packets as the decoder reads them ----

struct PageView {
    size_t start = 0;
    unsigned flags = 0;
    unsigned segmentCount = 0;
    size_t segmentTable = 0; // offset of the lacing values
    size_t body = 0;         // offset of the first body byte
    size_t end = 0;          // offset just past the page
};

const unsigned kContinued = 1;
const unsigned kFirstPage = 2;
const unsigned kLastPage = 4;

bool readPage(ByteWindow& window, size_t start, PageView& page) {
    if (!window.reach(start + 27)) return false;
    const unsigned char* h = window.data() + start;
    if (std::memcmp(h, "OggS", 4) != 0 || h[4] != 0) return false;
    page.start = start;
    page.flags = h[5];
    page.segmentCount = h[26];
    // stb_vorbis takes the first lacing value of a page without segments
    // from the page before it; such a page cannot be read the same way twice.
    if (page.segmentCount == 0) return false;
    page.segmentTable = start + 27;
    page.body = page.segmentTable + page.segmentCount;
    if (!window.reach(page.body)) return false;
    size_t bodySize = 0;
    for (unsigned i = 0; i < page.segmentCount; ++i)
        bodySize += window.data()[page.segmentTable + i];
    page.end = page.body + bodySize;
    return window.reach(page.end);
}

// Walks segments the way stb_vorbis's next_segment does: a packet ends at
// the first lacing value below 255; running off the end of a page goes on
// with the next page, which must then carry the continued flag.
class DecoderWalk {
  public:
    explicit DecoderWalk(ByteWindow& window) : m_window(window) {}

    bool identification(Bytes& packet) {
        if (!readPage(m_window, 0, m_page)) return false;
        if (!(m_page.flags & kFirstPage) || (m_page.flags & (kLastPage | kContinued))) return false;
        if (m_page.segmentCount != 1 || m_window.data()[m_page.segmentTable] != 30) return false;
        packet.assign(m_window.data() + m_page.body, m_window.data() + m_page.end);
        // The comment packet starts on the next page whatever its flags say.
        if (!readPage(m_window, m_page.end, m_page)) return false;
        m_segment = 0;
        m_offset = m_page.body;
        return true;
    }

    // The next whole packet. A packet that starts on a fresh page must not
    // be marked as a continuation (stb's start_packet refuses that).
    bool packet(Bytes& packet, bool firstAfterIdentification) {
        packet.clear();
        if (m_segment >= m_page.segmentCount) {
            if (!readPage(m_window, m_page.end, m_page)) return false;
            if (!firstAfterIdentification && (m_page.flags & kContinued)) return false;
            m_segment = 0;
            m_offset = m_page.body;
        }
        for (;;) {
            if (m_segment >= m_page.segmentCount) {
                if (!readPage(m_window, m_page.end, m_page)) return false;
                if (!(m_page.flags & kContinued)) return false;
                m_segment = 0;
                m_offset = m_page.body;
                continue;
            }
            unsigned length = m_window.data()[m_page.segmentTable + m_segment++];
            packet.insert(packet.end(), m_window.data() + m_offset,
                          m_window.data() + m_offset + length);
            m_offset += length;
            if (length < 255) return true;
        }
    }

    // Offset just past the page on which the last packet ended.
    size_t end() const { return m_page.end; }

  private:
    ByteWindow& m_window;
    PageView m_page;
    unsigned m_segment = 0;
    size_t m_offset = 0;
};

// ---- view 2: libogg's pages and packets of the same bytes ----

struct OggPackets {
    OggPackets() {
        ogg_sync_init(&sync);
        std::memset(&stream, 0, sizeof stream);
    }
    ~OggPackets() {
        if (streamStarted) ogg_stream_clear(&stream);
        ogg_sync_clear(&sync);
    }
    OggPackets(const OggPackets&) = delete;
    OggPackets& operator=(const OggPackets&) = delete;

    ogg_sync_state sync;
    ogg_stream_state stream;
    bool streamStarted = false;
    std::vector<Bytes> packets;
    std::vector<ogg_packet> meta; // packet fields, packet pointers set later
};

bool oggAgrees(const unsigned char* bytes, size_t size, const Bytes (&expected)[3],
               OggPackets& ogg) {
    char* buffer = ogg_sync_buffer(&ogg.sync, long(size));
    if (!buffer) return false;
    std::memcpy(buffer, bytes, size);
    if (ogg_sync_wrote(&ogg.sync, long(size)) != 0) return false;

    long expectedPage = 0;
    size_t consumed = 0;
    while (ogg.packets.size() < 3) {
        ogg_page page;
        long n = ogg_sync_pageseek(&ogg.sync, &page);
        if (n <= 0) return false; // bytes skipped (bad CRC, garbage) or pages missing
        consumed += size_t(n);
        if (!ogg.streamStarted) {
            if (!ogg_page_bos(&page)) return false;
            if (ogg_stream_init(&ogg.stream, ogg_page_serialno(&page)) != 0) return false;
            ogg.streamStarted = true;
        } else if (ogg_page_serialno(&page) != ogg.stream.serialno || ogg_page_bos(&page)) {
            return false;
        }
        if (ogg_page_pageno(&page) != expectedPage++) return false;
        if (ogg_stream_pagein(&ogg.stream, &page) != 0) return false;
        for (;;) {
            ogg_packet packet;
            int r = ogg_stream_packetout(&ogg.stream, &packet);
            if (r == 0) break;
            if (r < 0) return false; // a hole: lacing the decoder would join differently
            if (ogg.packets.size() == 3) break;
            ogg.packets.emplace_back(packet.packet, packet.packet + packet.bytes);
            ogg.meta.push_back(packet);
        }
    }
    if (consumed != size) return false;
    for (int i = 0; i < 3; ++i)
        if (ogg.packets[i] != expected[i]) return false;
    return true;
}

// ---- view 3: libvorbis ----

bool libvorbisAccepts(OggPackets& ogg) {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
        ogg_packet packet = ogg.meta[i];
        packet.packet = ogg.packets[i].data();
        packet.bytes = long(ogg.packets[i].size());
        ok = vorbis_synthesis_headerin(&info, &comment, &packet) == 0;
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return ok;
}

// ---- our own walk of the packets, with the decoder's limits ----

// Reads a packet the way Vorbis packs it: least significant bit first.
class BitReader {
  public:
    explicit BitReader(const Bytes& bytes) : m_bytes(bytes) {}

    // Reads n bits (0 to 32); false once the packet has run out.
    bool read(unsigned n, uint32_t& value) {
        value = 0;
        if (uint64_t(m_bit) + n > uint64_t(m_bytes.size()) * 8) {
            m_bit = m_bytes.size() * 8;
            return false;
        }
        for (unsigned i = 0; i < n; ++i, ++m_bit)
            value |= uint32_t((m_bytes[m_bit >> 3] >> (m_bit & 7)) & 1) << i;
        return true;
    }
    uint64_t bitsLeft() const { return uint64_t(m_bytes.size()) * 8 - m_bit; }

  private:
    const Bytes& m_bytes;
    size_t m_bit = 0;
};

unsigned ilog(uint32_t v) {
    unsigned n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

bool commonHeader(BitReader& bits, uint32_t type) {
    uint32_t v;
    if (!bits.read(8, v) || v != type) return false;
    for (const char* p = "vorbis"; *p; ++p)
        if (!bits.read(8, v) || v != uint32_t(static_cast<unsigned char>(*p))) return false;
    return true;
}

bool identificationWithinLimits(const Bytes& packet, unsigned& channels) {
    BitReader bits(packet);
    uint32_t v, rate;
    if (!commonHeader(bits, 1)) return false;
    if (!bits.read(32, v) || v != 0) return false; // version
    if (!bits.read(8, v) || v == 0 || v > kMaxChannels) return false;
    channels = v;
    if (!bits.read(32, rate) || rate == 0 || rate > kMaxSampleRate) return false;
    for (int i = 0; i < 3; ++i)
        if (!bits.read(32, v)) return false; // bit rates
    uint32_t small, large;
    if (!bits.read(4, small) || !bits.read(4, large)) return false;
    if (small < 6 || small > 13 || large < 6 || large > 13 || small > large) return false;
    return bits.read(1, v) && v == 1;
}

// Every length and count is compared as unsigned with the bytes left, so
// that none can be negative for the decoder (which reads them as int) or
// reach past the packet.
bool commentWithinLimits(const Bytes& packet) {
    BitReader bits(packet);
    uint32_t length, count, v;
    if (!commonHeader(bits, 3)) return false;
    if (!bits.read(32, length) || length > bits.bitsLeft() / 8) return false;
    for (uint32_t i = 0; i < length; ++i)
        bits.read(8, v);
    if (!bits.read(32, count) || count > bits.bitsLeft() / 32) return false;
    for (uint32_t c = 0; c < count; ++c) {
        if (!bits.read(32, length) || length > bits.bitsLeft() / 8) return false;
        for (uint32_t i = 0; i < length; ++i)
            bits.read(8, v);
    }
    return bits.read(1, v) && v == 1;
}

struct Codebook {
    uint32_t dimensions = 0;
    uint32_t entries = 0;
};

bool codebookWithinLimits(BitReader& bits, Codebook& book) {
    uint32_t v;
    if (!bits.read(24, v) || v != 0x564342) return false;
    if (!bits.read(16, book.dimensions) || !bits.read(24, book.entries)) return false;
    // The decoder allocates entries x dimensions values; the format's own
    // bound keeps the product below 2^24.
    if (book.dimensions == 0 || book.entries == 0) return false;
    if (ilog(book.dimensions) + ilog(book.entries) > 24) return false;
    uint32_t ordered, sparse = 0;
    if (!bits.read(1, ordered)) return false;
    uint32_t used = 0;
    if (ordered) {
        uint32_t length, entry = 0;
        if (!bits.read(5, length)) return false;
        ++length;
        while (entry < book.entries) {
            uint32_t n;
            if (!bits.read(ilog(book.entries - entry), n)) return false;
            if (length >= 32 || n > book.entries - entry) return false;
            entry += n;
            ++length;
        }
        used = book.entries;
    } else {
        if (!bits.read(1, sparse)) return false;
        for (uint32_t e = 0; e < book.entries; ++e) {
            uint32_t present = 1, length;
            if (sparse && !bits.read(1, present)) return false;
            if (!present) continue;
            if (!bits.read(5, length) || length + 1 == 32) return false;
            ++used;
        }
    }
    // A sparse book without a single used entry leaves the decoder without
    // its sorted tables, and decoding through it reads from a null table.
    if (used == 0) return false;
    uint32_t lookup;
    if (!bits.read(4, lookup) || lookup > 2) return false;
    if (lookup == 0) return true;
    uint32_t valueBits, sequence;
    if (!bits.read(32, v) || !bits.read(32, v) || !bits.read(4, valueBits) ||
        !bits.read(1, sequence))
        return false;
    ++valueBits;
    uint64_t values;
    if (lookup == 1) {
        // The largest r with r^dimensions <= entries, as the format defines it.
        uint64_t r = uint64_t(std::floor(std::pow(double(book.entries), 1.0 / book.dimensions)));
        auto power = [&](uint64_t base) {
            uint64_t p = 1;
            for (uint32_t d = 0; d < book.dimensions && p <= book.entries; ++d)
                p *= base;
            return p;
        };
        while (r > 0 && power(r) > book.entries)
            --r;
        while (power(r + 1) <= book.entries)
            ++r;
        values = r;
    } else {
        values = uint64_t(book.entries) * book.dimensions;
    }
    if (values == 0 || values * valueBits > bits.bitsLeft()) return false;
    for (uint64_t i = 0; i < values; ++i)
        if (!bits.read(valueBits, v)) return false;
    return true;
}

bool floorWithinLimits(BitReader& bits, uint32_t books) {
    uint32_t type, partitions, v;
    // Floor type 0 is something this decoder cannot play.
    if (!bits.read(16, type) || type != 1) return false;
    if (!bits.read(5, partitions)) return false;
    uint32_t classOf[31];
    int maxClass = -1;
    for (uint32_t p = 0; p < partitions; ++p) {
        if (!bits.read(4, classOf[p])) return false;
        if (int(classOf[p]) > maxClass) maxClass = int(classOf[p]);
    }
    uint32_t classDimensions[16];
    for (int c = 0; c <= maxClass; ++c) {
        uint32_t subclasses;
        if (!bits.read(3, classDimensions[c]) || !bits.read(2, subclasses)) return false;
        ++classDimensions[c];
        if (subclasses && (!bits.read(8, v) || v >= books)) return false;
        for (uint32_t k = 0; k < (1u << subclasses); ++k)
            if (!bits.read(8, v) || (v > 0 && v - 1 >= books)) return false;
    }
    uint32_t rangeBits;
    if (!bits.read(2, v) || !bits.read(4, rangeBits)) return false;
    std::vector<uint32_t> xs{0, 1u << rangeBits};
    for (uint32_t p = 0; p < partitions; ++p) {
        for (uint32_t k = 0; k < classDimensions[classOf[p]]; ++k) {
            if (!bits.read(rangeBits, v)) return false;
            xs.push_back(v);
        }
        if (xs.size() > 65) return false;
    }
    for (size_t i = 0; i < xs.size(); ++i)
        for (size_t j = i + 1; j < xs.size(); ++j)
            if (xs[i] == xs[j]) return false;
    return true;
}

bool residueWithinLimits(BitReader& bits, const std::vector<Codebook>& books) {
    uint32_t type, begin, end, v, classifications, classbook;
    if (!bits.read(16, type) || type > 2) return false;
    if (!bits.read(24, begin) || !bits.read(24, end) || end < begin) return false;
    if (!bits.read(24, v) || !bits.read(6, classifications) || !bits.read(8, classbook))
        return false;
    ++classifications;
    if (classbook >= books.size()) return false;
    // The classification book must be able to name every combination of
    // classes it is used for, and no more than it holds.
    uint64_t combinations = 1;
    for (uint32_t d = 0; d < books[classbook].dimensions; ++d) {
        combinations *= classifications;
        if (combinations > books[classbook].entries) return false;
    }
    uint32_t cascade[64];
    for (uint32_t c = 0; c < classifications; ++c) {
        uint32_t low, flag, high = 0;
        if (!bits.read(3, low) || !bits.read(1, flag)) return false;
        if (flag && !bits.read(5, high)) return false;
        cascade[c] = high * 8 + low;
    }
    for (uint32_t c = 0; c < classifications; ++c)
        for (int k = 0; k < 8; ++k)
            if (cascade[c] & (1u << k)) {
                if (!bits.read(8, v) || v >= books.size()) return false;
            }
    return true;
}

bool mappingWithinLimits(BitReader& bits, unsigned channels, uint32_t floors, uint32_t residues) {
    uint32_t type, flag, submaps = 1, v;
    if (!bits.read(16, type) || type != 0) return false;
    if (!bits.read(1, flag)) return false;
    if (flag) {
        if (!bits.read(4, submaps)) return false;
        ++submaps;
    }
    if (submaps > kMaxSubmaps) return false;
    if (!bits.read(1, flag)) return false;
    if (flag) {
        uint32_t steps;
        if (!bits.read(8, steps)) return false;
        ++steps;
        if (steps > channels) return false;
        for (uint32_t s = 0; s < steps; ++s) {
            uint32_t magnitude, angle;
            if (!bits.read(ilog(channels - 1), magnitude) || !bits.read(ilog(channels - 1), angle))
                return false;
            if (magnitude >= channels || angle >= channels || magnitude == angle) return false;
        }
    }
    if (!bits.read(2, v) || v != 0) return false;
    if (submaps > 1)
        for (unsigned c = 0; c < channels; ++c)
            if (!bits.read(4, v) || v >= submaps) return false;
    for (uint32_t s = 0; s < submaps; ++s) {
        if (!bits.read(8, v)) return false;
        if (!bits.read(8, v) || v >= floors) return false;
        if (!bits.read(8, v) || v >= residues) return false;
    }
    return true;
}

bool setupWithinLimits(const Bytes& packet, unsigned channels) {
    BitReader bits(packet);
    uint32_t count, v;
    if (!commonHeader(bits, 5)) return false;

    if (!bits.read(8, count)) return false;
    std::vector<Codebook> books(count + 1);
    for (Codebook& book : books)
        if (!codebookWithinLimits(bits, book)) return false;

    if (!bits.read(6, count)) return false;
    for (uint32_t i = 0; i <= count; ++i)
        if (!bits.read(16, v) || v != 0) return false; // time domain: unused, always 0

    uint32_t floors;
    if (!bits.read(6, floors)) return false;
    ++floors;
    for (uint32_t i = 0; i < floors; ++i)
        if (!floorWithinLimits(bits, uint32_t(books.size()))) return false;

    uint32_t residues;
    if (!bits.read(6, residues)) return false;
    ++residues;
    for (uint32_t i = 0; i < residues; ++i)
        if (!residueWithinLimits(bits, books)) return false;

    uint32_t mappings;
    if (!bits.read(6, mappings)) return false;
    ++mappings;
    for (uint32_t i = 0; i < mappings; ++i)
        if (!mappingWithinLimits(bits, channels, floors, residues)) return false;

    uint32_t modes;
    if (!bits.read(6, modes)) return false;
    ++modes;
    for (uint32_t i = 0; i < modes; ++i) {
        uint32_t window, transform, mapping;
        if (!bits.read(1, v) || !bits.read(16, window) || !bits.read(16, transform) ||
            !bits.read(8, mapping))
            return false;
        if (window != 0 || transform != 0 || mapping >= mappings) return false;
    }
    return bits.read(1, v) && v == 1;
}

bool check(ByteWindow& window) {
    Bytes packets[3];
    DecoderWalk walk(window);
    if (!walk.identification(packets[0])) return false;
    if (!walk.packet(packets[1], true) || !walk.packet(packets[2], false)) return false;

    OggPackets ogg;
    if (!oggAgrees(window.data(), walk.end(), packets, ogg)) return false;
    if (!libvorbisAccepts(ogg)) return false;

    unsigned channels = 0;
    return identificationWithinLimits(packets[0], channels) && commentWithinLimits(packets[1]) &&
           setupWithinLimits(packets[2], channels);
}

// The buffers grow only as far as the file's own pages reach; should even
// that fail, the file is simply not accepted.
bool checkNoThrow(ByteWindow& window) {
    try {
        return check(window);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

bool vorbisHeadersAcceptable(FILE* stream) {
    if (!stream) return false;
    ByteWindow window(stream);
    return checkNoThrow(window);
}

bool vorbisHeadersAcceptable(const std::string& fileName) {
    FILE* stream = std::fopen(fileName.c_str(), "rb");
    if (!stream) return false;
    bool ok = vorbisHeadersAcceptable(stream);
    std::fclose(stream);
    return ok;
}

bool vorbisHeadersAcceptable(const unsigned char* bytes, size_t size) {
    if (!bytes) return false;
    ByteWindow window(bytes, size);
    return checkNoThrow(window);
}
