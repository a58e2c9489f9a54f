// loadOgg: the Vorbis decoder run to the end into one record.
#include "sample/ogg_loader.h"

#include "sample/vorbis_decoder.h"
#include "sample/whole_file_decode.h"

AudioSample* loadOgg(const std::string& fileName) {
    return loadWhole<VorbisDecoder>(fileName);
}
