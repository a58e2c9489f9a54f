// loadOgg: the loader for Ogg Vorbis files (extensions ogg and oga).
#pragma once

#include <string>

class AudioSample;

// Decodes the whole named file into a new 16-bit record owned by the
// caller, or returns null when the file cannot be opened or decoded. The
// rules of the stream (chained links, holes, the channel order) are
// VorbisDecoder's (sample/vorbis_decoder.h).
AudioSample* loadOgg(const std::string& fileName);
