// ByteSource: the bytes of a sound file, from disk or from memory, as the
// decoding libraries read them through their callbacks.
#pragma once

#include <atomic>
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

// Bytes in memory that sources read in place, never copied, and the count
// of sources open on them: whoever owns the bytes keeps them readable
// until readers() is 0. Sources may be destroyed on any thread.
class HeldBytes {
  public:
    HeldBytes(const void* data, size_t size) : data_(data), size_(size) {}
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;

    const void* data() const { return data_; }
    size_t size() const { return size_; }
    // Sources still open on the bytes; 0 means every read of them is over
    // (acquire: it happens after the last one).
    unsigned readers() const { return readers_.load(std::memory_order_acquire); }

  private:
    friend std::unique_ptr<ByteSource> memorySource(const HeldBytes& bytes);
    friend class HeldSource;
    const void* data_;
    size_t size_;
    mutable std::atomic<unsigned> readers_{0};
};

// A source on held bytes, counted among their readers until destroyed.
std::unique_ptr<ByteSource> memorySource(const HeldBytes& bytes);
