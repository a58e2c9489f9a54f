// loadOgg: the Vorbis decoder run to the end into one record.
#include "sample/ogg_loader.h"

#include "sample/byte_source.h"
#include "sample/vorbis_decoder.h"
#include "sample/whole_file_decode.h"

AudioSample* loadOgg(const std::string& fileName) {
    std::unique_ptr<ByteSource> source = openFileSource(fileName);
    if (!source) return nullptr;
    const int64_t bytes = source->length();
    std::unique_ptr<VorbisDecoder> decoder = VorbisDecoder::open(std::move(source));
    return decoder ? decodeWhole(*decoder, static_cast<uint64_t>(bytes)) : nullptr;
}
