// ByteSource on a FILE* and on a block of memory.
#include "sample/byte_source.h"

#include "sample/load_failure.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

class FileSource : public ByteSource {
  public:
    FileSource(FILE* stream, int64_t length) : stream(stream), length_(length) {}
    ~FileSource() override { std::fclose(stream); }

    size_t read(void* buffer, size_t count) noexcept override {
        return count == 0 ? 0 : std::fread(buffer, 1, count, stream);
    }
    bool seek(int64_t offset, int whence) noexcept override {
        return fseeko(stream, static_cast<off_t>(offset), whence) == 0;
    }
    int64_t tell() const noexcept override { return static_cast<int64_t>(ftello(stream)); }
    int64_t length() const noexcept override { return length_; }

  private:
    FILE* stream;
    int64_t length_;
};

class MemorySource : public ByteSource {
  public:
    MemorySource(const void* data, size_t size)
        : data_(static_cast<const unsigned char*>(data)), size_(static_cast<int64_t>(size)) {}

    size_t read(void* buffer, size_t count) noexcept override {
        const int64_t left = position < size_ ? size_ - position : 0;
        const size_t n = left < static_cast<int64_t>(count) ? static_cast<size_t>(left) : count;
        if (n > 0) std::memcpy(buffer, data_ + position, n);
        position += static_cast<int64_t>(n);
        return n;
    }
    bool seek(int64_t offset, int whence) noexcept override {
        int64_t base = 0;
        if (whence == SEEK_CUR)
            base = position;
        else if (whence == SEEK_END)
            base = size_;
        else if (whence != SEEK_SET)
            return false;
        // As fseek: anywhere from the start on, beyond the end too (reads
        // there give nothing).
        if (offset < -base || offset > INT64_MAX - base) return false;
        position = base + offset;
        return true;
    }
    int64_t tell() const noexcept override { return position; }
    int64_t length() const noexcept override { return size_; }

  private:
    const unsigned char* data_;
    int64_t size_;
    int64_t position = 0;
};

// A directory fails as opening it for reading fails elsewhere; a device
// or a pipe is refused as not a file.
void noteNotRegular(const struct stat& info) noexcept {
    if (S_ISDIR(info.st_mode))
        noteLoadFailure(LoadFailure::CannotOpen, EISDIR);
    else
        noteLoadFailure(LoadFailure::NotAFile);
}

} // namespace

// A MemorySource that keeps its bytes' count of readers.
class HeldSource : public MemorySource {
  public:
    explicit HeldSource(const HeldBytes& bytes)
        : MemorySource(bytes.data_, bytes.size_), bytes(bytes) {
        bytes.readers_.fetch_add(1, std::memory_order_relaxed);
    }
    // Release: every read through this source happens before the owner sees
    // the count fall.
    ~HeldSource() override { bytes.readers_.fetch_sub(1, std::memory_order_release); }

  private:
    const HeldBytes& bytes;
};

std::unique_ptr<ByteSource> openFileSource(const std::string& fileName) {
    FILE* stream = std::fopen(fileName.c_str(), "rb");
    if (!stream) {
        noteCannotOpen(fileName);
        return nullptr;
    }
    struct stat info {};
    if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) {
        noteNotRegular(info);
        std::fclose(stream);
        return nullptr;
    }
    std::unique_ptr<ByteSource> source(new (std::nothrow)
                                           FileSource(stream, static_cast<int64_t>(info.st_size)));
    if (!source) std::fclose(stream);
    return source;
}

std::unique_ptr<ByteSource> memorySource(const void* data, size_t size) {
    return std::unique_ptr<ByteSource>(new (std::nothrow) MemorySource(data, size));
}

std::unique_ptr<ByteSource> memorySource(const HeldBytes& bytes) {
    return std::unique_ptr<ByteSource>(new (std::nothrow) HeldSource(bytes));
}
