#pragma once
// The group tables of the 8-bit loops, one block (block_decoder_single.cpp) and lanes
// (block_lanes_group8.cpp).
//
// 8-bit streams are coded almost only with repeats and code 1, mixed in no predictable order, so
// a branch on each code misses about every third sample. Without run lengths their codes are
// therefore decoded by groups: one lookup of the next 12 bits gives every sample of the leading
// codes that fit in them (up to four repeats, differences and escapes with a difference), as
// byte offsets from the predictors, and the number of bits they take. Both predictors are kept as
// one 32-bit word whose byte j belongs to the channel of the j-th sample from here (mono: four
// copies), so a group's samples are that word plus the group's offsets, byte by byte, stored at
// once, and no branch depends on the codes.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "nwa/block_decoder_compiler.h"
#include "nwa/block_decoder_tables.h"

namespace quenby {
inline namespace QUENBY_DECODER_BUILD {
namespace block_decoder {

namespace tables = block_decoder_tables;

struct GroupEntry {
  uint32_t offsets;  // byte j: what sample j adds to its channel's predictor, modulo 256
  uint16_t totals;   // byte 0 / 1: what the group adds to the next sample's predictor / the other
  uint8_t count;     // samples of the group; 0 for a reset, which is decoded on its own
  uint8_t length;    // bits of the group
};

inline constexpr int kGroupIndexBits = 12;
inline constexpr uint32_t kGroupIndexMask = (1u << kGroupIndexBits) - 1;
using GroupTable = std::array<GroupEntry, size_t{1} << kGroupIndexBits>;

constexpr GroupEntry MakeGroup(uint32_t bits, const tables::LevelCoding& level, bool stereo,
                               bool runLength) {
  constexpr uint32_t kBits = kGroupIndexBits;
  const uint32_t diffLength = 3 + level.diffBits;
  const uint32_t escapeLength = 4 + level.escapeBits;
  uint32_t position = 0;
  uint32_t count = 0;
  uint32_t sum[2] = {0, 0};
  uint32_t offsets = 0;
  auto add = [&](uint32_t difference) {
    uint32_t& s = sum[stereo ? (count & 1) : 0];
    s = (s + difference) & 0xFF;
    offsets |= s << (8 * count);
    ++count;
  };
  while (count < 4 && position + 3 <= kBits) {
    const uint32_t rest = bits >> position;
    const uint32_t code = rest & 7;
    if (code == 0) {
      if (runLength) {
        // A run ends the group, as a reset does.
        if (position + 4 > kBits || ((rest >> 3) & 1) != 0) break;
        add(0);
        position += 4;
      } else {
        add(0);
        position += 3;
      }
    } else if (code <= 6) {
      if (position + diffLength > kBits) break;
      add(tables::DifferenceFor(rest & ((1u << diffLength) - 1), level));
      position += diffLength;
    } else {
      if (position + 4 > kBits || ((rest >> 3) & 1) != 0) break;  // a reset ends the group
      if (position + escapeLength > kBits) break;
      add(tables::DifferenceFor(rest & ((1u << escapeLength) - 1), level));
      position += escapeLength;
    }
  }
  GroupEntry entry{};
  if (count == 0) return entry;
  entry.offsets = offsets;
  const uint32_t next = stereo ? (count & 1) : 0;
  const uint32_t after = stereo ? ((count + 1) & 1) : 0;
  entry.totals = static_cast<uint16_t>(sum[next] | (sum[after] << 8));
  entry.count = static_cast<uint8_t>(count);
  entry.length = static_cast<uint8_t>(position);
  return entry;
}

template <int kLevel, bool kStereo, bool kRunLength = false>
const GroupTable& Groups() {
  // Built on first use, outside the loop; only the tables of the streams met are ever made.
  static const GroupTable table = [] {
    GroupTable t{};
    for (uint32_t bits = 0; bits < t.size(); ++bits) {
      t[bits] = MakeGroup(bits, tables::kLevels[kLevel], kStereo, kRunLength);
    }
    return t;
  }();
  return table;
}

// Byte-wise sum of two words, no carry from one byte into the next.
inline uint32_t AddBytes(uint32_t a, uint32_t b) {
  return ((a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu)) ^ ((a ^ b) & 0x80808080u);
}

inline uint32_t RotateRight(uint32_t value, uint32_t bits) {
  return std::rotr(value, static_cast<int>(bits));
}

}  // namespace block_decoder
}  // namespace QUENBY_DECODER_BUILD
}  // namespace quenby
