// The lane loop of 8-bit streams at levels 4 and 5 (block_decoder_loops.h).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "nwa/block_decoder_bits.h"
#include "nwa/block_decoder_compiler.h"
#include "nwa/block_decoder_loops.h"
#include "nwa/block_decoder_tables.h"
#include "nwa/block_lanes.h"

namespace quenby {
inline namespace QUENBY_DECODER_BUILD {
namespace block_decoder {
namespace {

// 8-bit blocks at levels 4 and 5: a lighter plain step. Only the low 8 bits of a predictor are
// ever written, so a step carries the difference modulo 256 in bits 23 to 30, and one add of the
// whole step to a lane register moves both the bit position (bits 0 to 21) and the predictor
// (bits 23 to 30): carries only run upwards, and the step's other bits hold nothing but the
// length, and in bit 31, above the predictor, the flag of a run or a reset, which a sign test
// finds. A stereo lane keeps one such register per code slot parity instead of rotating one
// register per sample: four codes of a load write four samples, so slots 0 and 2 always act on
// one channel and slots 1 and 3 on the other; the bit position is the sum of the two registers'
// low bits. A run writes its first two samples whatever its length, moves the lane's output on,
// and, when it has an even number of samples, swaps the two registers' predictors; only a run
// longer than three samples ends the loads early, and resets stay in them too. The output
// pointers stay in memory, where a sample's store reads them anyway, and the lanes' own state
// stays in registers. Against the general step: about 11 instructions per code instead of 13
// with spills, and the lanes' bit positions no longer pass through memory between loads.
constexpr uint32_t kPositionBits8 = 22;
constexpr uint64_t kPositionMask8 = (uint64_t{1} << kPositionBits8) - 1;
constexpr uint32_t kRareFlag8 = 1u << 31;
constexpr uint32_t kPredictorShift8 = 23;
constexpr uint64_t kPredictor8 = uint64_t{0xFF} << kPredictorShift8;
constexpr uint64_t kBelowPredictor8 = (uint64_t{1} << kPredictorShift8) - 1;
// Bytes a lane reads from, so that its bit position stays within its bits.
constexpr uint64_t kLaneBytes8 = uint64_t{1} << (kPositionBits8 - 4);

constexpr uint32_t StepFor8(uint32_t bits, const tables::LevelCoding& level, bool runLength) {
  const uint32_t step = StepFor(bits, level, runLength);
  return (step >> kDifferenceShift & 0xFF) << kPredictorShift8 | (step & 63) |
         ((step & (kRunFlag | kResetFlag)) ? kRareFlag8 : 0);
}

// The table is indexed by the bits of a difference code only (10 or 11), which keeps it small
// beside the lanes' blocks and samples in the first-level cache. An escape takes 12, but its
// length follows from its code and flag, and its difference, shifted by 9, is a multiple of 512:
// nothing in an 8-bit sample.
template <int kLevel>
inline constexpr uint32_t kIndexBits8 = 3 + tables::kLevels[kLevel].diffBits;

template <int kLevel>
using StepTable8 = std::array<uint32_t, size_t{1} << kIndexBits8<kLevel>>;

template <int kLevel>
constexpr StepTable8<kLevel> MakeSteps8(bool runLength) {
  StepTable8<kLevel> table{};
  for (uint32_t bits = 0; bits < table.size(); ++bits) {
    table[bits] = StepFor8(bits, tables::kLevels[kLevel], runLength);
  }
  return table;
}

template <int kLevel, bool kRunLength>
inline constexpr StepTable8<kLevel> kSteps8 = MakeSteps8<kLevel>(kRunLength);

struct Cursor8 {
  uint64_t window;
  uint64_t even;  // bit position, predictor of the channel of slots 0 and 2 (mono: every slot)
  uint64_t odd;   // bits used by slots 1 and 3 since the load, predictor of their channel
};

inline void SwapPredictors8(uint64_t& a, uint64_t& b) {
  const uint64_t t = a;
  a = (a & kBelowPredictor8) | (b & ~kBelowPredictor8);
  b = (b & kBelowPredictor8) | (t & ~kBelowPredictor8);
}

inline uint64_t Position8(const Cursor8& k, bool stereo) {
  return (stereo ? k.even + k.odd : k.even) & kPositionMask8;
}

// A load holds up to three codes after a longer run; the last of them starts within 2 x 3
// samples of the first.
constexpr int64_t kRoomAfterRun8 = 2 * 3;
// Where the rest of the load goes when a lane stops in the middle of it: up to three codes,
// runs of 256 samples among them.
constexpr size_t kSpillBytes8 = 3 * 256 + 4 * kCodesPerLoad;

// A run's samples but its last, or a reset. A run longer than three samples may leave too little
// room for the next load, which then has to be worked out again: the result says so. When it
// leaves too little for the codes behind it in its load, the lane stops right after it.
template <bool kStereo, bool kRunLength>
QUENBY_ALWAYS_INLINE bool RareStep8(Cursor8& k, uint64_t& mine, uint64_t& theirs, uint64_t bits,
                                    Lane& lane, uint8_t* spill, int slot) {
  if (!kRunLength || (bits & 7) == 7) {
    // Kept a branch: made branch-free, as compilers like to, it costs every code four
    // instructions.
    QUENBY_KEEP_BRANCH();
    mine &= kBelowPredictor8;
    return false;
  }
  uint8_t* at = lane.out + slot;
  const uint8_t current = static_cast<uint8_t>(mine >> kPredictorShift8);
  const uint8_t other = kStereo ? static_cast<uint8_t>(theirs >> kPredictorShift8) : current;
  uint32_t extra = static_cast<uint32_t>((bits >> 4) & 3);
  bool rare = false;
  if (extra != 3) {
    at[0] = current;
    at[1] = other;
  } else {
    extra = static_cast<uint32_t>((bits >> 6) & 0xFF);
    for (uint32_t s = 0; s < extra; ++s) at[s] = (s & 1) ? other : current;
    rare = true;
  }
  lane.out += extra;
  if (kStereo && (extra & 1)) SwapPredictors8(mine, theirs);
  if (!rare || lane.resume != nullptr) return rare;
  uint8_t* const last = lane.out + slot;
  if (lane.end - (last + 1) > kRoomAfterRun8) return rare;
  // The codes after this run could start at the block's n samples, where decoding ends: the
  // lane stops here, and the rest of the load is decoded into `spill` and dropped.
  *last = static_cast<uint8_t>(mine >> kPredictorShift8);
  lane.resume = last + 1;
  lane.position = Position8(k, kStereo);
  const uint64_t next = kStereo ? theirs : mine;
  lane.current = static_cast<uint32_t>(next >> kPredictorShift8) & 0xFF;
  lane.other = kStereo ? static_cast<uint32_t>(mine >> kPredictorShift8) & 0xFF : 0;
  lane.out = spill + kCodesPerLoad - slot;
  return true;
}

template <bool kStereo, int kLevel, bool kRunLength>
QUENBY_ALWAYS_INLINE bool Step8(Cursor8& k, const StepTable8<kLevel>& steps, Lane& lane,
                                uint8_t* spill, int slot) {
  const uint64_t bits = k.window;
  constexpr uint32_t kIndexMask = ~(~uint32_t{0} << kIndexBits8<kLevel>);
  const uint32_t step = steps[bits & kIndexMask];
  uint64_t& mine = (kStereo && (slot & 1)) ? k.odd : k.even;
  uint64_t& theirs = (kStereo && (slot & 1)) ? k.even : k.odd;
  mine += step;
  bool rare = false;
  if (static_cast<int32_t>(step) < 0) [[unlikely]] {
    rare = RareStep8<kStereo, kRunLength>(k, mine, theirs, bits, lane, spill, slot);
  }
  lane.out[slot] = static_cast<uint8_t>(mine >> kPredictorShift8);
  k.window >>= step & 63;
  return rare;
}

QUENBY_ALWAYS_INLINE void Load8(Cursor8& k, const Lane& lane, bool stereo) {
  const uint64_t position = Position8(k, stereo);
  k.window = LoadU64(lane.block + (position >> 3)) >> (position & 7);
  k.even = (k.even & kPredictor8) | position;
  k.odd &= kPredictor8;
}

// Loads a lane can take without a check: a load takes at most 7 bytes and writes 4 samples, or
// up to 3 per code with run lengths, so that its codes start before the block's n samples are
// reached. A longer run ends the loads, to have the count worked out again; the codes behind it
// in its load are checked on the spot.
template <bool kRunLength>
inline int64_t SafeLoads8(const Cursor8& k, const Lane& lane, bool stereo) {
  if (lane.resume != nullptr) return 0;
  constexpr int64_t kSamples = kRunLength ? 3 * kCodesPerLoad : kCodesPerLoad;
  const int64_t bytes = static_cast<int64_t>(std::min(lane.available, kLaneBytes8)) -
                        static_cast<int64_t>(Position8(k, stereo) >> 3) - 8;
  const int64_t room = (lane.end - lane.out) - kSamples;
  if (bytes < 0 || room < 0) return 0;
  return std::min(bytes / 7, room / kSamples) + 1;
}

inline Cursor8 Begin8(const Lane& lane, bool stereo) {
  const uint64_t current = static_cast<uint64_t>(lane.current & 0xFF) << kPredictorShift8;
  const uint64_t other = static_cast<uint64_t>(lane.other & 0xFF) << kPredictorShift8;
  return Cursor8{0, current | lane.position, stereo ? other : 0};
}

inline void End8(const Cursor8& k, Lane& lane, bool stereo) {
  if (lane.resume != nullptr) {
    lane.out = lane.resume;
    return;
  }
  lane.position = Position8(k, stereo);
  lane.current = static_cast<uint32_t>(k.even >> kPredictorShift8) & 0xFF;
  lane.other = stereo ? static_cast<uint32_t>(k.odd >> kPredictorShift8) & 0xFF : 0;
}

template <bool kStereo, int kLevel, bool kRunLength>
void DecodeLanes8(Lane* lanes) {
  static_assert(kLanes == 4);
  static_assert(tables::kLevels[kLevel].escapeShift >= 8, "escapes must leave 8-bit samples alone");
  const StepTable8<kLevel>& steps = kSteps8<kLevel, kRunLength>;
  uint8_t spill[kSpillBytes8];
  Cursor8 a = Begin8(lanes[0], kStereo);
  Cursor8 b = Begin8(lanes[1], kStereo);
  Cursor8 c = Begin8(lanes[2], kStereo);
  Cursor8 d = Begin8(lanes[3], kStereo);
  for (;;) {
    int64_t loads = std::min({SafeLoads8<kRunLength>(a, lanes[0], kStereo),
                              SafeLoads8<kRunLength>(b, lanes[1], kStereo),
                              SafeLoads8<kRunLength>(c, lanes[2], kStereo),
                              SafeLoads8<kRunLength>(d, lanes[3], kStereo)});
    if (loads <= 0) break;
    bool rare = false;
    do {
      Load8(a, lanes[0], kStereo);
      Load8(b, lanes[1], kStereo);
      Load8(c, lanes[2], kStereo);
      Load8(d, lanes[3], kStereo);
      QUENBY_UNROLL(4)
      for (int i = 0; i < kCodesPerLoad; ++i) {
        rare |= Step8<kStereo, kLevel, kRunLength>(a, steps, lanes[0], spill, i);
        rare |= Step8<kStereo, kLevel, kRunLength>(b, steps, lanes[1], spill, i);
        rare |= Step8<kStereo, kLevel, kRunLength>(c, steps, lanes[2], spill, i);
        rare |= Step8<kStereo, kLevel, kRunLength>(d, steps, lanes[3], spill, i);
      }
      for (int l = 0; l < 4; ++l) lanes[l].out += kCodesPerLoad;
    } while (--loads > 0 && !rare);
  }
  End8(a, lanes[0], kStereo);
  End8(b, lanes[1], kStereo);
  End8(c, lanes[2], kStereo);
  End8(d, lanes[3], kStereo);
}

}  // namespace

constinit const KindTable<LaneLoopFunction> kStepLanes8 = ForEveryKind<LaneLoopFunction>(
    []<int kSampleBytes, bool kStereo, int kLevel, bool kRunLength>() -> LaneLoopFunction {
      if constexpr (LoopsFor(kSampleBytes, kLevel, kRunLength).lanes == LaneLoop::kSteps8) {
        static_assert(kSampleBytes == 1, "the lighter step takes 8-bit samples");
        return &DecodeLanes8<kStereo, kLevel, kRunLength>;
      } else {
        return nullptr;
      }
    });

}  // namespace block_decoder
}  // namespace QUENBY_DECODER_BUILD
}  // namespace quenby
