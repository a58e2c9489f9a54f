// The sound formats the system reads: one row per file extension, holding
// the whole-file loader and the piecewise decoder of that format. The
// device's built-in loaders, loading by name, streaming and loading from
// bytes in memory all pick their format here and nowhere else.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class AudioSample;
class ByteSource;
class SampleDecoder;

// A loader builds a new record from a file name, owned by the caller, or
// returns null when it cannot read the file.
typedef AudioSample* (*Loader)(const std::string& fileName);

struct SoundFormat {
    // Lower case, without the dot.
    const char* extension;
    // The format as a message names it, with its article: "a WAV".
    const char* article;
    // The whole file by name: the loader a device registers for the
    // extension.
    Loader load;
    // The same load from a source's bytes: the record that load gives for
    // a file holding them. Null for a null source.
    AudioSample* (*loadSource)(std::unique_ptr<ByteSource> source);
    // The source opened for decoding piece by piece (sample/sample_decoder.h),
    // the decoder owning it; null when it is refused or missing.
    std::unique_ptr<SampleDecoder> (*openDecoder)(std::unique_ptr<ByteSource> source);
};

// The rows, in the order a device registers their loaders.
struct SoundFormatList {
    const SoundFormat* first;
    size_t count;
    const SoundFormat* begin() const { return first; }
    const SoundFormat* end() const { return first + count; }
};
SoundFormatList soundFormats();

// The row of an extension (without the dot, any case), or null.
const SoundFormat* findSoundFormat(const std::string& extension);

// Opens fileName with the decoder its extension names (the text after the
// last dot, any case: wav, ogg, oga, flac, opus, mp3); null when none
// fits, the file cannot be opened or the headers are refused. Reads only
// the headers and what the format needs to know its length. Prints
// nothing.
std::unique_ptr<SampleDecoder> openSampleDecoder(const std::string& fileName);

// Opens source with the decoder of extension (without the dot, any case),
// the decoder owning it; null when none fits or the source is missing or
// refused.
std::unique_ptr<SampleDecoder> openSourceDecoder(std::unique_ptr<ByteSource> source,
                                                 const std::string& extension);
