// loadOgg: the loader for Ogg Vorbis files.
#pragma once

#include <string>

class AudioSample;

// Decodes the whole named file into a new 16-bit record owned by the
// caller, or returns null when the file cannot be opened or decoded.
AudioSample* loadOgg(const std::string& fileName);
