// Address space reserved for a stream's frames: backed by memory only
// where it is written, and given back by ranges. The operating system's
// part of StreamBuffer, one implementation per system (mmap, madvise and
// mincore on POSIX; VirtualAlloc, VirtualFree and QueryWorkingSetEx on
// Windows). Every function is for the thread that owns the range.
#pragma once

#include <cstddef>

namespace reserved_memory {

// The system's page size: the unit of reserving, giving back and counting.
size_t pageBytes();

// bytes (a multiple of pageBytes()) of zeros that take no memory until
// they are written; null when the address space cannot be had.
unsigned char* reserve(size_t bytes);

// Returns a range from reserve() to the system.
void free(unsigned char* data, size_t bytes);

// Gives back the memory under whole pages [data, data + bytes); they read
// as zeros afterwards and may be written again.
void discard(unsigned char* data, size_t bytes);

// How many of the pages of [data, data + bytes) are backed by memory now;
// 0 when the system cannot say.
size_t residentPages(const unsigned char* data, size_t bytes);

} // namespace reserved_memory
