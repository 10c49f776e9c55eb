#pragma once
// The 44-byte header at the start of every NWA stream.

#include <cstdint>

#include "platform/failure.h"

namespace quenby {

inline constexpr int kNwaHeaderSize = 44;

struct NwaHeader {
  int16_t channels = 0;
  int16_t bitsPerSample = 0;
  uint32_t sampleRate = 0;
  int32_t compressionLevel = 0;  // -1 stored PCM, 0..5 compressed
  uint32_t useRunLength = 0;
  int32_t blockCount = 0;
  int32_t dataSize = 0;
  int32_t streamSize = 0;
  int32_t sampleCount = 0;
  int32_t blockSamples = 0;
  int32_t lastBlockSamples = 0;
  uint32_t reserved = 0;
};

NwaHeader ParseNwaHeader(const uint8_t bytes[kNwaHeaderSize]);
void SerializeNwaHeader(const NwaHeader& header, uint8_t bytes[kNwaHeaderSize]);
// The format's own consistency test: channels 1 or 2, level -1..5, and
// (bitsPerSample >> 3) * sampleCount == dataSize in wrapping 32-bit arithmetic.
bool CheckNwaHeader(const NwaHeader& header);
// The same test with its reason: a kHeader failure naming the first field that fails and its
// value ("channels is 3 (must be 1 or 2)"), or no failure. The path is left empty.
Failure NwaHeaderFailure(const NwaHeader& header);

}  // namespace quenby
