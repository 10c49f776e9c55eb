#pragma once
// Test data for everything that reads NWA streams: PCM signals, NWA streams made from them by
// the encoder, stored (level -1) streams, and streams put together by hand from a header, an
// offset table and block bytes, for the damaged and hostile cases no encoder produces.
//
// PCM is always laid out as in a WAV data chunk: interleaved channels, 16-bit samples signed
// little-endian, 8-bit samples unsigned with 128 as silence.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "nwa/encoder.h"
#include "nwa/nwa_header.h"

namespace quenby::test {

using Bytes = std::vector<unsigned char>;

struct PcmFormat {
  int16_t channels = 2;
  int16_t bitsPerSample = 16;  // 8 or 16 for the signals below
  uint32_t sampleRate = 44100;
};

// A few sines on a repeating attack/decay envelope, the channels slightly apart, with a little
// noise: about half of full scale at its loudest. The same seed gives the same bytes.
Bytes MakeMusic(const PcmFormat& format, int32_t frames, uint32_t seed = 1);
// Digital silence (0, or 128 for 8-bit).
Bytes MakeSilence(const PcmFormat& format, int32_t frames);
// Uniform noise over the whole range of the sample width.
Bytes MakeNoise(const PcmFormat& format, int32_t frames, uint32_t seed = 1);
// Every channel counts up by `step` per frame from the bottom of the range, wrapping at the top.
Bytes MakeRamp(const PcmFormat& format, int32_t frames, int32_t step = 1);

// Compressed levels are lossy: a decoded stream equals its PCM only at level -1, for silence, and
// for signals on the level's step grid (MakeRamp with a step of 64 is exact at every level).
// Compare lossy round trips with SnrDb, or against a conversion of the same stream.

// Encoder options for `format` at `level` (-1 stores the PCM), every other option default.
NwaEncodeOptions OptionsFor(const PcmFormat& format, int32_t level, bool useRunLength = true,
                            int32_t blockSamples = 0);
// The whole NWA stream EncodeNwa makes; records a test failure and returns {} when it refuses.
Bytes EncodeStream(const Bytes& pcm, const NwaEncodeOptions& options);
bool WriteNwaFile(const std::string& path, const Bytes& pcm, const NwaEncodeOptions& options);

// A compressed stream's header whose sizes agree with each other: sampleCount and dataSize from
// the block counts, streamSize left 0 (BuildStream fills it when asked).
// The three fields the block decoders read: channels, level and the run-length flag.
NwaHeader DecoderHeader(int channels, int level, uint32_t runLength);

NwaHeader CompressedHeader(int16_t channels, int16_t bitsPerSample, int32_t level,
                           bool useRunLength, int32_t blockCount, int32_t blockSamples,
                           int32_t lastBlockSamples);
// A level -1 header for `dataSize` bytes of PCM; sampleCount follows from the width.
NwaHeader StoredHeader(int16_t channels, int16_t bitsPerSample, uint32_t sampleRate,
                       int32_t dataSize);

Bytes HeaderBytes(const NwaHeader& header);
// Header, then the offset table, then `body` (the blocks), as they are given: nothing is checked
// or corrected, so any field can be made to lie.
Bytes BuildStream(const NwaHeader& header, const std::vector<int32_t>& offsets, const Bytes& body);
// Offsets of blocks lying back to back behind the table, as a well-formed stream has them, and
// sets header.streamSize to the end of the last one.
std::vector<int32_t> BackToBackOffsets(NwaHeader& header, const std::vector<Bytes>& blocks);
// BuildStream with the blocks back to back and consistent offsets and streamSize.
Bytes BuildStream(NwaHeader header, const std::vector<Bytes>& blocks);

// The bytes of a WAV file behind its 44-byte header (empty when it is shorter).
Bytes WavData(const Bytes& wavFile);
// Signal-to-noise ratio in dB of `decoded` against `reference` (same length and format);
// infinity when they are equal.
double SnrDb(const Bytes& reference, const Bytes& decoded, int16_t bitsPerSample);

// Random block bytes in mixes that favour different codes: 0 anything, 1 mostly zero bits
// (repeats and runs), 2 mostly one bits (escapes, resets and long runs).
uint8_t CodeMixByte(std::mt19937& random, int mix);

// Block bytes put together code by code: fields appended least significant bit first, as the
// block's code bits are laid out, behind `prefix` (the initial values).
class BitWriter {
 public:
  explicit BitWriter(Bytes prefix = {}) : m_bytes(std::move(prefix)), m_start(m_bytes.size()) {}
  BitWriter& Put(uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
      const size_t bit = m_bits++;
      if (bit / 8 + m_start >= m_bytes.size()) m_bytes.push_back(0);
      if ((value >> i) & 1) m_bytes[m_start + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    }
    return *this;
  }
  Bytes Done() const { return m_bytes; }

 private:
  Bytes m_bytes;
  size_t m_start;
  size_t m_bits = 0;
};

}  // namespace quenby::test
