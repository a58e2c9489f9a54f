// openSampleDecoder: the decoder that a file's extension names.
#include "sample/sample_decoder.h"

#include <optional>

#include "sample/byte_source.h"
#include "sample/file_extension.h"
#include "sample/flac_decoder.h"
#include "sample/mp3_decoder.h"
#include "sample/opus_decoder.h"
#include "sample/vorbis_decoder.h"
#include "sample/wav_decoder.h"

std::unique_ptr<SampleDecoder> openSampleDecoder(const std::string& fileName) {
    // The extension as loading by name takes it.
    const std::optional<std::string> found = fileExtension(fileName);
    if (!found) return nullptr;
    const std::string& extension = *found;
    if (extension == "wav") return WavDecoder::open(fileName);
    if (extension == "ogg" || extension == "oga")
        return VorbisDecoder::open(openFileSource(fileName));
    if (extension == "flac") return FlacDecoder::open(openFileSource(fileName));
    if (extension == "opus") return OpusDecoder::open(openFileSource(fileName));
    if (extension == "mp3") return Mp3Decoder::open(openFileSource(fileName));
    return nullptr;
}
