#pragma once
// Code tables of the block decoder: for each compression level, with and without run lengths,
// one 32-bit entry for every value of the next 12 code bits. An entry says how many bits the
// code at the front takes and what it does to the predictor, so decoding a code and its field
// is one lookup. 12 bits hold every code but a run with an 8-bit length (14 bits), whose entry
// tells the decoder to take the length from bits 6 to 13 itself.

#include <array>
#include <cstdint>

namespace quenby::block_decoder_tables {

inline constexpr int kIndexBits = 12;
inline constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
using Table = std::array<uint32_t, size_t{1} << kIndexBits>;

// Entry layout. Bits 4 and 5 stay clear so that `entry & 63` is the bit count by itself.
inline constexpr uint32_t kLengthMask = 15;      // bits 0-3: bits the code takes, 3 to 14
inline constexpr uint32_t kKeepBit = 1u << 6;    // clear: the code sets the predictor to zero
inline constexpr uint32_t kRunBit = 1u << 7;     // a run of two samples or more
inline constexpr int kValueShift = 8;            // bits 8-31, signed: the difference to add;
                                                 // for a run, its samples (0: 8-bit length)
inline constexpr int kLongRunLengthShift = 6;    // where a run's 8-bit length starts

struct LevelCoding {
  uint32_t diffBits;
  uint32_t diffShiftBase;  // codes 1 to 6 shift by code + diffShiftBase
  uint32_t escapeBits;
  uint32_t escapeShift;
};

inline constexpr LevelCoding kLevels[6] = {
    {5, 2, 8, 9}, {4, 3, 7, 10}, {3, 4, 6, 11}, {2, 5, 5, 12}, {7, 1, 8, 9}, {8, 1, 8, 9},
};

constexpr uint32_t Entry(uint32_t length, bool keep, bool run, int32_t value) {
  return length | (keep ? kKeepBit : 0) | (run ? kRunBit : 0) |
         (static_cast<uint32_t>(value) << kValueShift);
}

// Sign and magnitude: the top bit of the `width`-bit field is the sign.
constexpr int32_t Difference(uint32_t field, uint32_t width, uint32_t shift) {
  const uint32_t signBit = 1u << (width - 1);
  const int32_t amount = static_cast<int32_t>((field & (signBit - 1)) << shift);
  return (field & signBit) ? -amount : amount;
}

constexpr uint32_t EntryFor(uint32_t bits, const LevelCoding& level, bool runLength) {
  const uint32_t code = bits & 7;
  if (code == 0) {
    if (!runLength || ((bits >> 3) & 1) == 0) return Entry(runLength ? 4 : 3, true, false, 0);
    const uint32_t run = (bits >> 4) & 3;
    if (run == 0) return Entry(6, true, false, 0);  // a run of one sample is a plain repeat
    if (run < 3) return Entry(6, true, true, static_cast<int32_t>(run + 1));
    return Entry(14, true, true, 0);
  }
  if (code == 7) {
    if ((bits >> 3) & 1) return Entry(4, false, false, 0);
    const uint32_t field = (bits >> 4) & ((1u << level.escapeBits) - 1);
    return Entry(4 + level.escapeBits, true, false,
                 Difference(field, level.escapeBits, level.escapeShift));
  }
  const uint32_t field = (bits >> 3) & ((1u << level.diffBits) - 1);
  return Entry(3 + level.diffBits, true, false,
               Difference(field, level.diffBits, code + level.diffShiftBase));
}

constexpr Table MakeTable(const LevelCoding& level, bool runLength) {
  Table table{};
  for (uint32_t bits = 0; bits < table.size(); ++bits) table[bits] = EntryFor(bits, level, runLength);
  return table;
}

// Indexed [level][runLength ? 1 : 0].
inline constexpr Table kTables[6][2] = {
    {MakeTable(kLevels[0], false), MakeTable(kLevels[0], true)},
    {MakeTable(kLevels[1], false), MakeTable(kLevels[1], true)},
    {MakeTable(kLevels[2], false), MakeTable(kLevels[2], true)},
    {MakeTable(kLevels[3], false), MakeTable(kLevels[3], true)},
    {MakeTable(kLevels[4], false), MakeTable(kLevels[4], true)},
    {MakeTable(kLevels[5], false), MakeTable(kLevels[5], true)},
};

}  // namespace quenby::block_decoder_tables
