// StreamSource: what a streamed sample is in the sample store besides its
// shape: the file each of its sounds opens its own decoder on (or the
// bytes in memory it reads in place), and the load volume that decoder's
// frames are scaled by.
#pragma once

#include <string>

class HeldBytes;

struct StreamSource {
    std::string fileName;
    float volume = 1.0f;
    // When set, the sounds decode these bytes, in the format of extension,
    // instead of a file; their owner keeps them while the sample lives and
    // until no source reads them any more.
    const HeldBytes* bytes = nullptr;
    std::string extension;
};
