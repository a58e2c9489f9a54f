// decodeWhole: a whole sound decoded into one new 16-bit record, the way
// every decoding loader builds its result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "sample/byte_source.h"
#include "sample/load_failure.h"

class AudioSample;
class SampleDecoder;

// Sizes the record's buffer from decoder.frames() and decodes straight into
// it: one allocation and no second copy. A length claim far beyond what
// sourceBytes of compressed data can hold (a damaged header) is not
// trusted with memory: the buffer then starts at a bound and grows as the
// frames really come. A stream that ends early (damaged data) keeps the
// frames decoded so far. A sound longer than a record's 32-bit size holds
// is cut there. Null when memory runs out.
AudioSample* decodeWhole(SampleDecoder& decoder, uint64_t sourceBytes);

// The whole-file loader of one decoder type: source read once by Decoder
// to the end into a new record with decodeWhole. Null when the source is
// missing or Decoder refuses it, with the cause noted
// (sample/load_failure.h): a refusal whose cause the decoder did not name
// counts as not its format.
template <class Decoder> AudioSample* decodeWholeSource(std::unique_ptr<ByteSource> source) {
    if (!source) return nullptr;
    const int64_t bytes = source->length();
    std::unique_ptr<Decoder> decoder = Decoder::open(std::move(source));
    if (!decoder) {
        noteLoadFailure(LoadFailure::NotThisFormat);
        return nullptr;
    }
    AudioSample* sample = decodeWhole(*decoder, static_cast<uint64_t>(bytes));
    if (!sample) noteLoadFailure(LoadFailure::OutOfMemory);
    return sample;
}

// The same loader on the named file, opened once. Null when it cannot be
// opened or Decoder refuses it.
template <class Decoder> AudioSample* loadWhole(const std::string& fileName) {
    return decodeWholeSource<Decoder>(openFileSource(fileName));
}
