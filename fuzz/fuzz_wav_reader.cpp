// The WAV reader on bytes in memory, read through its read-function
// parameter exactly as it reads a file through fread.
#include "fuzz_support.h"

#include <cstring>

namespace {

struct Memory {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// Shaped like fread; the stream argument is the Memory being read.
unsigned long readMemory(void* buffer, unsigned long size, unsigned long count, FILE* stream) {
    Memory* m = reinterpret_cast<Memory*>(stream);
    if (size == 0 || count == 0) return 0;
    unsigned long whole = (m->size - m->pos) / size;
    if (count > whole) count = whole;
    std::memcpy(buffer, m->data + m->pos, size * count);
    m->pos += size * count;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Memory m{data, size, 0};
    AudioSample* s = AudioSample::readWav(reinterpret_cast<FILE*>(&m), readMemory);
    if (s) {
        fuzz::touch(*s);
        AudioSample copy(*s);
        copy.volume(0.5f);
        if (copy.bitsPerSample() != 16) copy.bitsPerSample(16);
        fuzz::touch(copy);
        delete s;
    }
    return 0;
}
