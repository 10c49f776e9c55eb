#pragma once
// NWA encoder: PCM in, a complete NWA stream out. It runs the decoder's own predictor while it
// chooses codes, so what a decoder reconstructs is exactly what the encoder modelled and the
// error never accumulates from block to block or sample to sample.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quenby {

// Frames per block when the caller leaves the choice open: small enough that a damaged block
// costs little, large enough that the 4-byte offset and the initial values are noise.
inline constexpr int32_t kNwaDefaultBlockFrames = 8192;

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

// The encoder of one compressed block (levels 0 to 5), the step the whole-stream encoders take
// block after block: it chooses the block's codes and writes its bytes, and carries what it
// learnt from one block to the next (the search's price of a bit), so the blocks of a stream
// must go through one encoder in order. It writes no header and no offset table.
class NwaBlockEncoder {
 public:
  // `options` must be encodable at a level of 0 to 5: 1 or 2 channels of 8- or 16-bit samples.
  explicit NwaBlockEncoder(const NwaEncodeOptions& options);
  ~NwaBlockEncoder();
  NwaBlockEncoder(const NwaBlockEncoder&) = delete;
  NwaBlockEncoder& operator=(const NwaBlockEncoder&) = delete;

  // Encodes the `samples` samples at `pcm` (interleaved, every channel's counted, whole frames)
  // as one block and appends its bytes to `out`: the initial values, then the codes. When
  // `reconstruction` is given, it receives the samples a decoder makes of the block (room for
  // `samples` samples, in the layout of `pcm`).
  void Encode(const uint8_t* pcm, int32_t samples, std::vector<uint8_t>& out,
              uint8_t* reconstruction = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// The whole stream in memory (nwa/stream_encoder.h writes one as it goes, from PCM read piece
// by piece; this is that encoder with the PCM and the stream in memory).
// PCM is interleaved, little-endian for 16-bit, unsigned bytes for 8-bit, as in a WAV file.
// False when the options are not encodable or the PCM is not a whole number of frames.
// When `reconstruction` is given, it receives the PCM that a decoder makes of the stream, in the
// layout of `pcm` (at level -1, `pcm` itself).
bool EncodeNwa(const uint8_t* pcm, size_t pcmBytes, const NwaEncodeOptions& options,
               std::vector<uint8_t>& stream, std::vector<uint8_t>* reconstruction = nullptr);

}  // namespace quenby
