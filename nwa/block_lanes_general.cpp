// Four blocks side by side, every code with the same branch-free step (see block_lanes.h): the
// lane loop of 16-bit streams at levels 1 to 3.

#include <algorithm>
#include <array>
#include <bit>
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

using StepTable = std::array<uint32_t, size_t{1} << tables::kIndexBits>;

constexpr StepTable MakeSteps(const tables::LevelCoding& level, bool runLength) {
  StepTable table{};
  for (uint32_t bits = 0; bits < table.size(); ++bits)
    table[bits] = StepFor(bits, level, runLength);
  return table;
}

template <int kLevel, bool kRunLength>
inline constexpr StepTable kSteps = MakeSteps(tables::kLevels[kLevel], kRunLength);

// One lane's state while it decodes; kept in registers, one variable per lane. The predictors of
// both channels share one register, the next sample's in the low half: a stereo stream swaps the
// halves after each sample. Differences are added to the whole register; carries out of a
// predictor's 16 bits are cleared at every load, long before they could reach the other half.
struct Cursor {
  uint8_t* o;
  uint64_t position;
  uint64_t window;
  uint32_t used;
  uint64_t predictors;
};

constexpr uint64_t kPredictorBits = 0x0000FFFF0000FFFFull;

inline uint64_t PackPredictors(uint32_t current, uint32_t other) {
  return (current | static_cast<uint64_t>(other) << 32) & kPredictorBits;
}

template <int kSampleBytes, bool kStereo, bool kRunLength>
QUENBY_ALWAYS_INLINE bool Step(Cursor& k, const StepTable& steps, int c) {
  const uint64_t bits = k.window;
  const uint32_t step = steps[bits & tables::kIndexMask];
  bool rare = false;
  if (step & (kRunFlag | kResetFlag)) [[unlikely]] {
    rare = true;
    if (kRunLength && (step & kRunFlag)) {
      uint8_t* at = k.o + c * kSampleBytes;
      uint32_t current = static_cast<uint32_t>(k.predictors);
      uint32_t other = static_cast<uint32_t>(k.predictors >> 32);
      WriteRun<kSampleBytes, kStereo>(at, current, other, bits);
      k.predictors = PackPredictors(current, other);
      k.o = at - c * kSampleBytes;
    } else {
      k.predictors &= ~uint64_t{0xFFFFFFFF};
    }
  }
  k.predictors += step >> kDifferenceShift;
  Store<kSampleBytes>(k.o + c * kSampleBytes, static_cast<uint32_t>(k.predictors));
  if constexpr (kStereo) k.predictors = std::rotl(k.predictors, 32);
  k.window >>= step & 63;
  k.used += step;
  return rare;
}

template <int kSampleBytes>
QUENBY_ALWAYS_INLINE void Load(Cursor& k, const Lane& lane) {
  k.window = LoadU64(lane.block + (k.position >> 3)) >> (k.position & 7);
  k.used = 0;
  k.predictors &= kPredictorBits;
}

template <int kSampleBytes>
QUENBY_ALWAYS_INLINE void Advance(Cursor& k) {
  k.o += kCodesPerLoad * kSampleBytes;
  k.position += k.used & 63;
}

// Loads that a lane can take without a check: a load takes at most 7 bytes, and writes 4 samples
// unless it holds a run, after which the count is worked out again.
template <int kSampleBytes>
inline int64_t SafeLoads(const Cursor& k, const Lane& lane) {
  const int64_t bytes =
      static_cast<int64_t>(lane.available) - static_cast<int64_t>(k.position >> 3) - 8;
  const int64_t room = (lane.end - k.o) / kSampleBytes - kSamplesPerLoad;
  if (bytes < 0 || room < 0) return 0;
  return std::min(bytes / 7, room / 4) + 1;
}

inline Cursor Begin(const Lane& lane) {
  return Cursor{lane.out, lane.position, 0, 0, PackPredictors(lane.current, lane.other)};
}

inline void End(const Cursor& k, Lane& lane) {
  lane.out = k.o;
  lane.position = k.position;
  lane.current = static_cast<uint32_t>(k.predictors) & 0xFFFF;
  lane.other = static_cast<uint32_t>(k.predictors >> 32) & 0xFFFF;
}

// Four lanes.
template <int kSampleBytes, bool kStereo, int kLevel, bool kRunLength>
void DecodeLanes(Lane* lanes) {
  static_assert(kLanes == 4);
  const StepTable& steps = kSteps<kLevel, kRunLength>;
  Cursor a = Begin(lanes[0]);
  Cursor b = Begin(lanes[1]);
  Cursor c = Begin(lanes[2]);
  Cursor d = Begin(lanes[3]);
  for (;;) {
    int64_t loads =
        std::min({SafeLoads<kSampleBytes>(a, lanes[0]), SafeLoads<kSampleBytes>(b, lanes[1]),
                  SafeLoads<kSampleBytes>(c, lanes[2]), SafeLoads<kSampleBytes>(d, lanes[3])});
    if (loads <= 0) break;
    bool rare = false;
    do {
      Load<kSampleBytes>(a, lanes[0]);
      Load<kSampleBytes>(b, lanes[1]);
      Load<kSampleBytes>(c, lanes[2]);
      Load<kSampleBytes>(d, lanes[3]);
      QUENBY_UNROLL(4)
      for (int i = 0; i < kCodesPerLoad; ++i) {
        rare |= Step<kSampleBytes, kStereo, kRunLength>(a, steps, i);
        rare |= Step<kSampleBytes, kStereo, kRunLength>(b, steps, i);
        rare |= Step<kSampleBytes, kStereo, kRunLength>(c, steps, i);
        rare |= Step<kSampleBytes, kStereo, kRunLength>(d, steps, i);
      }
      Advance<kSampleBytes>(a);
      Advance<kSampleBytes>(b);
      Advance<kSampleBytes>(c);
      Advance<kSampleBytes>(d);
    } while (--loads > 0 && !rare);
  }
  End(a, lanes[0]);
  End(b, lanes[1]);
  End(c, lanes[2]);
  End(d, lanes[3]);
}

}  // namespace

constinit const KindTable<LaneLoopFunction> kStepLanes = ForEveryKind<LaneLoopFunction>(
    []<int kSampleBytes, bool kStereo, int kLevel, bool kRunLength>() -> LaneLoopFunction {
      if constexpr (LoopsFor(kSampleBytes, kLevel, kRunLength).lanes == LaneLoop::kSteps) {
        return &DecodeLanes<kSampleBytes, kStereo, kLevel, kRunLength>;
      } else {
        return nullptr;
      }
    });

}  // namespace block_decoder
}  // namespace QUENBY_DECODER_BUILD
}  // namespace quenby
