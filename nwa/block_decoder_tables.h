#pragma once
// Code tables of the block decoder: for each compression level, the difference that the next 12
// code bits make to the predictor. 12 bits hold every code with its field (only a run with an
// 8-bit length takes 14, and a run changes no predictor), so a difference or escape code is
// decoded with one lookup, whatever its code and sign.

#include <array>
#include <cstdint>

namespace quenby::block_decoder_tables {

inline constexpr int kIndexBits = 12;
inline constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
// What a code does to the predictor, as a difference modulo 2^16: only the low 16 bits of a
// predictor are ever written, so nothing wider matters.
using DifferenceTable = std::array<uint16_t, size_t{1} << kIndexBits>;

struct LevelCoding {
  uint32_t diffBits;
  uint32_t diffShiftBase;  // codes 1 to 6 shift by code + diffShiftBase
  uint32_t escapeBits;
  uint32_t escapeShift;
};

inline constexpr LevelCoding kLevels[6] = {
    {5, 2, 8, 9}, {4, 3, 7, 10}, {3, 4, 6, 11}, {2, 5, 5, 12}, {7, 1, 8, 9}, {8, 1, 8, 9},
};

// Sign and magnitude: the top bit of the `width`-bit field is the sign.
constexpr uint16_t Difference(uint32_t field, uint32_t width, uint32_t shift) {
  const uint32_t signBit = 1u << (width - 1);
  const uint32_t amount = (field & (signBit - 1)) << shift;
  return static_cast<uint16_t>((field & signBit) ? 0u - amount : amount);
}

constexpr uint16_t DifferenceFor(uint32_t bits, const LevelCoding& level) {
  const uint32_t code = bits & 7;
  if (code == 0) return 0;
  if (code == 7) {
    if ((bits >> 3) & 1) return 0;
    return Difference((bits >> 4) & ((1u << level.escapeBits) - 1), level.escapeBits,
                      level.escapeShift);
  }
  return Difference((bits >> 3) & ((1u << level.diffBits) - 1), level.diffBits,
                    code + level.diffShiftBase);
}

constexpr DifferenceTable MakeDifferences(const LevelCoding& level) {
  DifferenceTable table{};
  for (uint32_t bits = 0; bits < table.size(); ++bits) table[bits] = DifferenceFor(bits, level);
  return table;
}

inline constexpr DifferenceTable kDifferences[6] = {
    MakeDifferences(kLevels[0]), MakeDifferences(kLevels[1]), MakeDifferences(kLevels[2]),
    MakeDifferences(kLevels[3]), MakeDifferences(kLevels[4]), MakeDifferences(kLevels[5]),
};

}  // namespace quenby::block_decoder_tables
