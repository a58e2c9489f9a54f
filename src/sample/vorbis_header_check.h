// vorbisHeadersAcceptable: a check of an Ogg Vorbis file's three header
// packets, made before the file reaches the decoder.
//
// The decoder we link (stb_vorbis) trusts the lengths and counts of the
// headers: a crafted comment or setup header makes it write out of bounds,
// free pointers it never set or read through a null table. This check
// reads the headers the way that decoder does (pages in file order from
// the first byte), requires libogg to see exactly the same packets in
// exactly the same pages (every CRC right, one stream, no byte skipped),
// lets libvorbis parse them, and adds the decoder's own limits that
// libvorbis does not share. Only a file that passes all of it is decoded.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Reads the header pages of the named file; true when they pass. A file
// that cannot be opened gives false.
bool vorbisHeadersAcceptable(const std::string& fileName);

// The same check on an open stream, read from its current position; the
// stream is neither rewound nor closed.
bool vorbisHeadersAcceptable(FILE* stream);

// The same check on bytes in memory (the start of a file, or all of it).
bool vorbisHeadersAcceptable(const unsigned char* bytes, size_t size);
