#pragma once
// The 44-byte RIFF/WAVE header of a PCM file, as the converter writes it.

#include <array>
#include <cstdint>

#include "nwa/nwa_header.h"

namespace quenby {

inline constexpr int kWavHeaderSize = 44;

struct WavHeader {
  std::array<uint8_t, kWavHeaderSize> bytes{};
};

// Both sizes come from dataSize (modulo 2^32), never from what is written afterwards.
WavHeader BuildWavHeader(const NwaHeader& header);

}  // namespace quenby
