// ByteSource: the bytes of a sound file, from disk or from memory, as the
// decoding libraries read them through their callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Up to count bytes into buffer; the number read, 0 at the end.
    virtual size_t read(void* buffer, size_t count) noexcept = 0;
    // whence as for fseek (SEEK_SET, SEEK_CUR, SEEK_END); false when the
    // position would be before the start. Beyond the end is allowed, as
    // with fseek.
    virtual bool seek(int64_t offset, int whence) noexcept = 0;
    virtual int64_t tell() const noexcept = 0;
    // Total number of bytes.
    virtual int64_t length() const noexcept = 0;
};

// The named regular file, or null when it cannot be opened.
std::unique_ptr<ByteSource> openFileSource(const std::string& fileName);
// size bytes at data, which must outlive the source; not copied.
std::unique_ptr<ByteSource> memorySource(const void* data, size_t size);
