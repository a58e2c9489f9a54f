// The format table: each format's row, built from its decoder.
#include "sample/format_table.h"

#include <optional>
#include <utility>

#include "sample/audio_sample.h"
#include "sample/byte_source.h"
#include "sample/file_extension.h"
#include "sample/flac_decoder.h"
#include "sample/mp3_decoder.h"
#include "sample/opus_decoder.h"
#include "sample/to_lower.h"
#include "sample/vorbis_decoder.h"
#include "sample/wav_decoder.h"
#include "sample/whole_file_decode.h"

namespace {

template <class Decoder> std::unique_ptr<SampleDecoder> openAs(std::unique_ptr<ByteSource> source) {
    if (!source) return nullptr;
    return Decoder::open(std::move(source));
}

// WAV is loaded whole by the WAV reader, which keeps 8-bit and wide
// samples as they are for the store to scale and convert, as loadWav does.
AudioSample* readWavSource(std::unique_ptr<ByteSource> source) {
    return source ? AudioSample::readWav(*source) : nullptr;
}

const SoundFormat kFormats[] = {
    {"wav", "a WAV", AudioSample::loadWav, readWavSource, openAs<WavDecoder>},
    {"ogg", "an Ogg", loadOgg, decodeWholeSource<VorbisDecoder>, openAs<VorbisDecoder>},
    // The registered extension of Ogg audio, which sound themes use.
    {"oga", "an Ogg", loadOgg, decodeWholeSource<VorbisDecoder>, openAs<VorbisDecoder>},
    {"flac", "a FLAC", loadFlac, decodeWholeSource<FlacDecoder>, openAs<FlacDecoder>},
    {"opus", "an Opus", loadOpus, decodeWholeSource<OpusDecoder>, openAs<OpusDecoder>},
    {"mp3", "an MP3", loadMp3, decodeWholeSource<Mp3Decoder>, openAs<Mp3Decoder>},
};

} // namespace

SoundFormatList soundFormats() {
    return SoundFormatList{kFormats, sizeof kFormats / sizeof kFormats[0]};
}

const SoundFormat* findSoundFormat(const std::string& extension) {
    const std::string key = toLower(extension);
    for (const SoundFormat& format : soundFormats())
        if (key == format.extension) return &format;
    return nullptr;
}

std::unique_ptr<SampleDecoder> openSampleDecoder(const std::string& fileName) {
    // The extension as loading by name takes it.
    const std::optional<std::string> extension = fileExtension(fileName);
    const SoundFormat* format = extension ? findSoundFormat(*extension) : nullptr;
    if (!format) return nullptr;
    return format->openDecoder(openFileSource(fileName));
}

std::unique_ptr<SampleDecoder> openSourceDecoder(std::unique_ptr<ByteSource> source,
                                                 const std::string& extension) {
    const SoundFormat* format = findSoundFormat(extension);
    return format ? format->openDecoder(std::move(source)) : nullptr;
}
