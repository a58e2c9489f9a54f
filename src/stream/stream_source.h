// StreamSource: what a streamed sample is in the sample store besides its
// shape: the file each of its sounds opens its own decoder on, and the
// load volume that decoder's frames are scaled by.
#pragma once

#include <string>

struct StreamSource {
    std::string fileName;
    float volume = 1.0f;
};
