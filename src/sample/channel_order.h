// The channel order of Vorbis and Opus streams (the centre second) brought
// to the WAV order (front left, front right, centre, LFE, back, side), so
// that words 0 and 1 of every frame, which the mixer plays, are front left
// and front right.
#pragma once

#include <cstddef>
#include <cstdint>

// Reorders `frames` interleaved frames of `channels` values in place; 1, 2
// and 4 channels and more than 8 are already in their place.
void vorbisToWavOrder(int16_t* samples, size_t frames, unsigned channels) noexcept;
