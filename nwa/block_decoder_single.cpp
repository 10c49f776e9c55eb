// The loops that decode one block on its own: code by code, and 8-bit codes by groups. The
// code-by-code loop also decodes the last samples of every block decoded side by side.

#include <algorithm>
#include <bit>
#include <cstdint>

#include "nwa/block_decoder_bits.h"
#include "nwa/block_decoder_compiler.h"
#include "nwa/block_decoder_groups.h"
#include "nwa/block_decoder_loops.h"
#include "nwa/block_decoder_tables.h"

namespace quenby {
inline namespace QUENBY_DECODER_BUILD {
namespace block_decoder {
namespace {

// `current` and `other` are the predictors of the channel the next code acts on and of the other
// one; a stereo stream swaps them after every sample, which keeps both in registers.
//
// Codes 1 to 6, the differences, are nearly every code of real material, and they all take the
// same number of bits at a given level. They get the branch that is predicted taken, and with the
// level a template parameter their length is a constant: the position of the next code is then
// known before this one is decoded, so the processor runs ahead across codes instead of waiting
// for each lookup. Repeats, runs and escapes take the other branch; stretches of plain repeats,
// the commonest code of 8-bit material and of silence, are written a whole window at a time.
template <int kSampleBytes, bool kStereo, int kLevel, bool kRunLength>
uint64_t DecodeCodes(uint8_t* out, const uint8_t* block, uint64_t available, uint64_t startBit,
                     uint32_t current, uint32_t other, int64_t n) {
  constexpr tables::LevelCoding kCoding = tables::kLevels[kLevel];
  constexpr uint32_t kDiffLength = 3 + kCoding.diffBits;
  constexpr uint32_t kEscapeLength = 4 + kCoding.escapeBits;
  const tables::DifferenceTable& differences = tables::kDifferences[kLevel];
  uint8_t* o = out;
  uint8_t* const end = out + (n > 0 ? n : 0) * kSampleBytes;
  uint64_t position = startBit;  // in bits from the block's start
  while (o < end) {
    const uint64_t refilledAt = position;
    const uint64_t at = position >> 3;
    uint64_t window =
        at + 8 <= available ? LoadU64(block + at) : LoadU64Bounded(block, at, available);
    window >>= position & 7;
    QUENBY_UNROLL(4)
    for (int i = 0; i < 4; ++i) {
      if (o >= end) break;
      const uint32_t code = static_cast<uint32_t>(window & 7);
      if (code - 1 < 6) [[likely]] {
        current += differences[window & tables::kIndexMask];
        Store<kSampleBytes>(o, current);
        o += kSampleBytes;
        if constexpr (kStereo) {
          const uint32_t t = current;
          current = other;
          other = t;
        }
        window >>= kDiffLength;
        position += kDiffLength;
        continue;
      }
      uint32_t length;
      if (code == 7) {
        if ((window >> 3) & 1) {
          current = 0;
          length = 4;
        } else {
          current += differences[window & tables::kIndexMask];
          length = kEscapeLength;
        }
      } else if (!kRunLength || ((window >> 3) & 1) == 0) {
        // Plain repeats come in stretches (silence, or 8-bit material whose small steps the
        // shifts cannot follow): every one of them that the window holds is written at once,
        // none beyond n. Then the window is loaded again.
        constexpr uint32_t kRepeatLength = kRunLength ? 4 : 3;
        const uint64_t windowBits = 64 - (refilledAt & 7) - (position - refilledAt);
        const uint64_t zeros = std::min<uint64_t>(TrailingZeros(window), windowBits);
        const uint64_t repeats = std::min<uint64_t>(zeros / kRepeatLength,
                                                    static_cast<uint64_t>(end - o) / kSampleBytes);
        for (uint64_t s = 0; s < repeats; ++s) {
          Store<kSampleBytes>(o, (kStereo && (s & 1)) ? other : current);
          o += kSampleBytes;
        }
        if (kStereo && (repeats & 1)) {
          const uint32_t t = current;
          current = other;
          other = t;
        }
        position += repeats * kRepeatLength;
        break;
      } else {
        length = ((window >> 4) & 3) == 3 ? 14 : 6;
        WriteRun<kSampleBytes, kStereo>(o, current, other, window);
      }
      Store<kSampleBytes>(o, current);
      o += kSampleBytes;
      if constexpr (kStereo) {
        const uint32_t t = current;
        current = other;
        other = t;
      }
      window >>= length;
      position += length;
    }
  }
  return position;
}

// 8-bit codes without run lengths, by groups (block_decoder_groups.h). A group writes up to four
// samples; the last few samples of the block go to the code-by-code loop, so exactly the same
// codes are decoded, and the same bits used, as there.
template <bool kStereo, int kLevel>
uint64_t DecodeGroups8(uint8_t* out, const uint8_t* block, uint64_t available, uint64_t startBit,
                       uint32_t current, uint32_t other, int64_t n) {
  const GroupTable& groups = Groups<kLevel, kStereo>();
  uint8_t* o = out;
  uint8_t* const end = out + n;
  uint64_t position = startBit;
  const uint32_t pair = (current & 0xFF) | ((kStereo ? other : current) & 0xFF) << 8;
  uint32_t predictors = pair * 0x00010001u;
  while (end - o >= 4) {
    const uint64_t at = position >> 3;
    uint64_t window =
        at + 8 <= available ? LoadU64(block + at) : LoadU64Bounded(block, at, available);
    window >>= position & 7;
    bool reset = false;
    // Four groups take at most 48 of the window's 57 bits.
    QUENBY_UNROLL(4)
    for (int i = 0; i < 4; ++i) {
      const GroupEntry e = groups[window & kGroupIndexMask];
      if (e.count == 0) {
        reset = true;
        break;
      }
      // The bytes stored beyond the group lie before `end` and are written again by the samples
      // that follow.
      StoreFour(o, AddBytes(predictors, e.offsets));
      o += e.count;
      const uint32_t rotated = kStereo ? RotateRight(predictors, (e.count & 1u) << 3) : predictors;
      predictors = AddBytes(rotated, static_cast<uint32_t>(e.totals) * 0x00010001u);
      window >>= e.length;
      position += e.length;
      if (end - o < 4) break;
    }
    if (reset) {
      // Code 7 with its flag: this channel's predictor becomes 0.
      *o++ = 0;
      predictors = kStereo ? RotateRight(predictors & 0xFF00FF00u, 8) : 0;
      position += 4;
    }
  }
  return DecodeCodes<1, kStereo, kLevel, false>(o, block, available, position, predictors & 0xFF,
                                                (predictors >> 8) & 0xFF, end - o);
}

}  // namespace

constinit const KindTable<CodeLoop> kCodeLoops = ForEveryKind<CodeLoop>(
    []<int kSampleBytes, bool kStereo, int kLevel, bool kRunLength>() -> CodeLoop {
      return &DecodeCodes<kSampleBytes, kStereo, kLevel, kRunLength>;
    });

constinit const KindTable<CodeLoop> kGroupLoops = ForEveryKind<CodeLoop>(
    []<int kSampleBytes, bool kStereo, int kLevel, bool kRunLength>() -> CodeLoop {
      if constexpr (LoopsFor(kSampleBytes, kLevel, kRunLength).oneBlock == OneBlockLoop::kGroups) {
        static_assert(kSampleBytes == 1 && !kRunLength, "groups take 8-bit codes without runs");
        return &DecodeGroups8<kStereo, kLevel>;
      } else {
        return nullptr;
      }
    });

}  // namespace block_decoder
}  // namespace QUENBY_DECODER_BUILD
}  // namespace quenby
