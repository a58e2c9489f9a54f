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
    FileSource(FILE* stream, int64_t length) : m_stream(stream), m_length(length) {}
    ~FileSource() override { std::fclose(m_stream); }

    size_t read(void* buffer, size_t count) noexcept override {
        return count == 0 ? 0 : std::fread(buffer, 1, count, m_stream);
    }
    bool seek(int64_t offset, int whence) noexcept override {
        return fseeko(m_stream, static_cast<off_t>(offset), whence) == 0;
    }
    int64_t tell() const noexcept override { return static_cast<int64_t>(ftello(m_stream)); }
    int64_t length() const noexcept override { return m_length; }

  private:
    FILE* m_stream;
    int64_t m_length;
};

class MemorySource : public ByteSource {
  public:
    MemorySource(const void* data, size_t size)
        : m_data(static_cast<const unsigned char*>(data)), m_size(static_cast<int64_t>(size)) {}

    size_t read(void* buffer, size_t count) noexcept override {
        const int64_t left = m_position < m_size ? m_size - m_position : 0;
        const size_t n = left < static_cast<int64_t>(count) ? static_cast<size_t>(left) : count;
        if (n > 0) std::memcpy(buffer, m_data + m_position, n);
        m_position += static_cast<int64_t>(n);
        return n;
    }
    bool seek(int64_t offset, int whence) noexcept override {
        int64_t base = 0;
        if (whence == SEEK_CUR)
            base = m_position;
        else if (whence == SEEK_END)
            base = m_size;
        else if (whence != SEEK_SET)
            return false;
        // As fseek: anywhere from the start on, beyond the end too (reads
        // there give nothing).
        if (offset < -base || offset > INT64_MAX - base) return false;
        m_position = base + offset;
        return true;
    }
    int64_t tell() const noexcept override { return m_position; }
    int64_t length() const noexcept override { return m_size; }

  private:
    const unsigned char* m_data;
    int64_t m_size;
    int64_t m_position = 0;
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
        : MemorySource(bytes.m_data, bytes.m_size), m_bytes(bytes) {
        m_bytes.m_readers.fetch_add(1, std::memory_order_relaxed);
    }
    // Release: every read through this source happens before the owner sees
    // the count fall.
    ~HeldSource() override { m_bytes.m_readers.fetch_sub(1, std::memory_order_release); }

  private:
    const HeldBytes& m_bytes;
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
