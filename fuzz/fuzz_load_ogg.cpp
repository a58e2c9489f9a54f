// Ogg Vorbis from memory: the bytes go to the decoder through a memory
// source (the library's read and seek callbacks), then whole into a record.
#include "fuzz_support.h"

#include "sample/vorbis_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::decodeFromMemory<VorbisDecoder>(data, size);
    return 0;
}
