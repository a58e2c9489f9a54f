// oggCrc: the checksum of Ogg pages (CRC-32, polynomial 0x04C11DB7, most
// significant bit first, starting from 0, nothing added at the end), as
// libogg computes it, over bytes that may come in several pieces.
#pragma once

#include <cstddef>
#include <cstdint>

// Whether oggCrc runs on carry-less multiplication (x86-64 with PCLMULQDQ
// and SSSE3): then it reads many gigabytes a second, against the 1.6 of
// libogg's own tables, the cost of walking a long chained stream. Elsewhere
// it goes a byte at a time, slower than libogg, and the walk keeps to
// libogg.
bool oggCrcIsFast();

// The checksum of the bytes so far (crc, 0 before the first) continued
// over size bytes at data.
uint32_t oggCrc(uint32_t crc, const unsigned char* data, size_t size);
