// opusPacketCeltOnly: whether every stream of an Opus packet is coded in
// CELT only (no SILK, no hybrid), read from the framing alone (RFC 6716
// section 3.1 and appendix B, RFC 7845 section 5.1.1 for several streams).
#pragma once

#include <cstddef>

// True when each of the `streams` packets that make up the packet in
// data (all but the last self-delimited, as Ogg Opus packs a multistream
// packet) has a CELT-only configuration (16 to 31 in its first byte).
// False for any SILK or hybrid stream, for an empty packet (a lost one,
// which the decoder conceals), and for framing that does not fit in
// `bytes`.
bool opusPacketCeltOnly(const unsigned char* data, size_t bytes, int streams);
