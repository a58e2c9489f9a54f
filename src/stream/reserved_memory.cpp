// The reservation of a stream's frames, on POSIX and on Windows.

#include "stream/reserved_memory.h"

#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace reserved_memory {

#ifdef _WIN32

size_t pageBytes() {
    static const size_t page = [] {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize > 0 ? static_cast<size_t>(info.dwPageSize) : size_t{4096};
    }();
    return page;
}

// Committed, not only reserved: a committed page takes no memory before it
// is first touched, and the mixer may then read any page of the range
// without the fault that an uncommitted one would raise. It counts against
// the commit limit (memory plus page file), which mmap's MAP_NORESERVE
// does not.
unsigned char* reserve(size_t bytes) {
    return static_cast<unsigned char*>(
        VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void free(unsigned char* data, size_t) {
    VirtualFree(data, 0, MEM_RELEASE);
}

// Decommitted and committed again at once: the memory goes back and the
// pages read as zeros, as MADV_DONTNEED leaves a private mapping.
void discard(unsigned char* data, size_t bytes) {
    VirtualFree(data, bytes, MEM_DECOMMIT);
    VirtualAlloc(data, bytes, MEM_COMMIT, PAGE_READWRITE);
}

size_t residentPages(const unsigned char* data, size_t bytes) {
    const size_t pages = bytes / pageBytes();
    std::vector<PSAPI_WORKING_SET_EX_INFORMATION> info(pages);
    for (size_t i = 0; i < pages; ++i)
        info[i].VirtualAddress = const_cast<unsigned char*>(data + i * pageBytes());
    if (!QueryWorkingSetEx(GetCurrentProcess(), info.data(),
                           static_cast<DWORD>(info.size() * sizeof info[0])))
        return 0;
    size_t n = 0;
    for (const auto& page : info)
        n += page.VirtualAttributes.Valid;
    return n;
}

#else

size_t pageBytes() {
    static const size_t page = [] {
        const long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<size_t>(p) : size_t{4096};
    }();
    return page;
}

// Address space only: nothing is backed until it is written, and the
// system reserves no swap for it.
unsigned char* reserve(size_t bytes) {
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) return nullptr;
#ifdef MADV_NOHUGEPAGE
    // Small pages, so that what is given back is given back at once.
    madvise(map, bytes, MADV_NOHUGEPAGE);
#endif
    return static_cast<unsigned char*>(map);
}

void free(unsigned char* data, size_t bytes) {
    munmap(data, bytes);
}

void discard(unsigned char* data, size_t bytes) {
    madvise(data, bytes, MADV_DONTNEED);
}

size_t residentPages(const unsigned char* data, size_t bytes) {
    std::vector<unsigned char> vec(bytes / pageBytes());
    if (mincore(const_cast<unsigned char*>(data), bytes, vec.data()) != 0) return 0;
    size_t n = 0;
    for (unsigned char c : vec)
        n += c & 1;
    return n;
}

#endif

} // namespace reserved_memory
