#pragma once
// What the loops that decode several blocks side by side share.
//
// Decoding one block is a chain: where a code starts is known only once the code before it has
// been looked up. A lookup and a shift take about seven cycles, while the processor could start
// several of them at once. Blocks are independent, so a few of them are decoded side by side,
// one code of each in turn, and their chains overlap. Every code, repeats and escapes included,
// takes the same branch-free step in the general loop (block_lanes_general.cpp): one lookup gives
// the difference, whether the predictor is reset, and the code's length, in the bits the shift
// uses. Runs and resets leave the step (rare in music). 8-bit streams at levels 0 to 3 take
// groups of codes instead (block_lanes_group8.cpp), and at levels 4 and 5 a lighter step of their
// own (block_lanes_8bit.cpp); block_decoder_loops.h says which stream takes which. Each lane
// stops well before its block's end or its n samples; the rest of the block is decoded by the
// code-by-code loop, so every block ends exactly as it does on its own.

#include <cstdint>

#include "nwa/block_decoder_compiler.h"
#include "nwa/block_decoder_tables.h"

namespace quenby {
inline namespace QUENBY_DECODER_BUILD {
namespace block_decoder {

namespace tables = block_decoder_tables;

// The lanes of one call of a lane loop.
inline constexpr int kLanes = 4;

struct Lane {
  uint8_t* out;
  const uint8_t* block;
  uint64_t available;
  uint8_t* end;
  uint64_t position;
  uint32_t current;
  uint32_t other;
  // Set where an 8-bit lane stopped in the middle of a load (see DecodeLanes8): its state above
  // is then that of the stop, and the samples go on here.
  uint8_t* resume = nullptr;
};

// Four codes take at most 56 bits, and a window holds 57; each writes at most 256 samples.
inline constexpr int kCodesPerLoad = 4;
inline constexpr int64_t kSamplesPerLoad = kCodesPerLoad * 256;

// A step: the code's length in bits 0 to 5, flags in 6 and 7, the difference in bits 16 to 31.
// The window is shifted by the step itself (a shift uses only the low 6 bits of its count), so
// only a lookup and a shift lie between one code and the next. The bits a load has used add up
// whole steps too: their low 6 bits stay right while a window's codes total under 64.
inline constexpr uint32_t kResetFlag = 1u << 6;
inline constexpr uint32_t kRunFlag = 1u << 7;
inline constexpr uint32_t kDifferenceShift = 16;

constexpr uint32_t StepFor(uint32_t bits, const tables::LevelCoding& level, bool runLength) {
  const uint32_t code = bits & 7;
  uint32_t length;
  uint32_t flags = 0;
  if (code == 0) {
    if (runLength && ((bits >> 3) & 1)) {
      flags = kRunFlag;
      length = ((bits >> 4) & 3) == 3 ? 14 : 6;
    } else {
      length = runLength ? 4 : 3;
    }
  } else if (code == 7) {
    if ((bits >> 3) & 1) {
      flags = kResetFlag;
      length = 4;
    } else {
      length = 4 + level.escapeBits;
    }
  } else {
    length = 3 + level.diffBits;
  }
  return static_cast<uint32_t>(tables::DifferenceFor(bits, level)) << kDifferenceShift | flags |
         length;
}

}  // namespace block_decoder
}  // namespace QUENBY_DECODER_BUILD
}  // namespace quenby
