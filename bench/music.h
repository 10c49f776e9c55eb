#pragma once
// Music-like PCM for the benchmarks: a few voices of harmonics on note-long envelopes, slow
// vibrato, a little noise, the channels a little apart, and now and then a pause of digital
// silence so that run lengths have something to do. The same seed gives the same bytes.

#include <cstdint>
#include <vector>

namespace quenby::bench {

// Interleaved PCM as in a WAV data chunk: 16-bit signed little-endian or 8-bit unsigned.
std::vector<uint8_t> MakeMusic(int channels, int bitsPerSample, uint32_t sampleRate, int64_t frames,
                               uint32_t seed);

}  // namespace quenby::bench
