// decodeWhole: a whole sound decoded into one new 16-bit record, the way
// every decoding loader builds its result.
#pragma once

#include <cstdint>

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
