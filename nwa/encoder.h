#pragma once
// NWA encoder: PCM in, a complete NWA stream out. It runs the decoder's own predictor while it
// chooses codes, so what a decoder reconstructs is exactly what the encoder modelled and the
// error never accumulates from block to block or sample to sample.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenby {

// The effort a caller gets without asking: over 30 times faster than real time for 44.1 kHz
// 16-bit stereo on one core of a busy machine (docs/encoder.md).
inline constexpr int32_t kNwaDefaultEffort = 2;
inline constexpr int32_t kNwaMaxEffort = 9;

struct NwaEncodeOptions {
  int16_t channels = 2;        // 1 or 2
  int16_t bitsPerSample = 16;  // 8 or 16 (any width at level -1)
  uint32_t sampleRate = 44100;
  int32_t compressionLevel = 2;  // -1 stores the PCM as it is; 0..5 compress
  bool useRunLength = true;
  int32_t blockSamples = 0;  // samples per block, every channel's counted, a multiple of
                             // channels; 0 picks 8192 frames (8192 * channels samples)
  // How hard the encoder looks for codes that come closer to the PCM, at no more bytes than
  // the nearest code per sample takes. 0 takes the nearest code, sample by sample (fastest), with
  // runs wherever the nearest code is a repeat; 1 to 7 search each block, keeping 2, 4, 6, 8,
  // 12, 16 or 24 ways through it at every sample, each effort within the size and error of the
  // one below, so that a higher effort never gives a larger block or a larger error; 8 and 9 are
  // 7 (a wider beam bought nothing measurable). Out-of-range values are clamped.
  int32_t effort = kNwaDefaultEffort;
  // -1: the rule above (no block larger than its nearest codes). 0 or more: each block is
  // searched once, whatever its size, at a price per bit of relativePrice / 1024 times the mean
  // squared error of the block's nearest codes: the knob a size or quality target turns.
  int32_t relativePrice = -1;
};

// PCM is interleaved, little-endian for 16-bit, unsigned bytes for 8-bit, as in a WAV file.
// False when the options are not encodable or the PCM is not a whole number of frames.
// When `reconstruction` is given, it receives the PCM that a decoder makes of the stream, in the
// layout of `pcm` (at level -1, `pcm` itself).
bool EncodeNwa(const uint8_t* pcm, size_t pcmBytes, const NwaEncodeOptions& options,
               std::vector<uint8_t>& stream, std::vector<uint8_t>* reconstruction = nullptr);

}  // namespace quenby
