#pragma once
// NWA encoder: PCM in, a complete NWA stream out. It runs the decoder's own predictor while it
// chooses codes, so what a decoder reconstructs is exactly what the encoder modelled and the
// error never accumulates from block to block or sample to sample.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenby {

struct NwaEncodeOptions {
  int16_t channels = 2;        // 1 or 2
  int16_t bitsPerSample = 16;  // 8 or 16 (any width at level -1)
  uint32_t sampleRate = 44100;
  int32_t compressionLevel = 2;  // -1 stores the PCM as it is; 0..5 compress
  bool useRunLength = true;
  int32_t blockSamples = 0;  // samples per block, every channel's counted, a multiple of
                             // channels; 0 picks 8192 frames (8192 * channels samples)
};

// PCM is interleaved, little-endian for 16-bit, unsigned bytes for 8-bit, as in a WAV file.
// False when the options are not encodable or the PCM is not a whole number of frames.
bool EncodeNwa(const uint8_t* pcm, size_t pcmBytes, const NwaEncodeOptions& options,
               std::vector<uint8_t>& stream);

}  // namespace quenby
