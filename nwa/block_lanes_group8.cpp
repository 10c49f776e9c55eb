// 8-bit blocks, four lanes, a group of codes per step (block_decoder_groups.h): the lane loop of
// 8-bit streams at levels 0 to 3. Each lane keeps its predictors as one word, byte j for the j-th
// sample from here.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "nwa/block_decoder_bits.h"
#include "nwa/block_decoder_compiler.h"
#include "nwa/block_decoder_groups.h"
#include "nwa/block_decoder_loops.h"
#include "nwa/block_lanes.h"
#include "nwa/bytes.h"

namespace quenby {
inline namespace QUENBY_DECODER_BUILD {
namespace block_decoder {
namespace {

struct GroupCursor {
  uint8_t* o;
  uint64_t position;  // moves with every group; the window was loaded at the position then
  uint64_t window;
  uint32_t predictors;
};

template <bool kStereo>
inline uint32_t Pack(uint32_t current, uint32_t other) {
  return kStereo ? ((current & 0xFF) | (other & 0xFF) << 8) * 0x00010001u
                 : (current & 0xFF) * 0x01010101u;
}

// A reset or a run, which end groups: decoded on their own, as the code-by-code loop does.
// The cursor goes in and out by value: a lane whose address escaped would be kept in memory.
template <bool kStereo>
QUENBY_NEVER_INLINE GroupCursor RareCode8(GroupCursor k, uint64_t bits) {
  uint32_t current = k.predictors & 0xFF;
  uint32_t other = (k.predictors >> 8) & 0xFF;
  uint32_t length;
  if ((bits & 7) == 7) {
    current = 0;
    length = 4;
  } else {
    WriteRun<1, kStereo>(k.o, current, other, bits);
    length = ((bits >> 4) & 3) == 3 ? 14 : 6;
  }
  Store<1>(k.o, current);
  ++k.o;
  k.predictors = kStereo ? Pack<true>(other, current) : Pack<false>(current, 0);
  k.window >>= length;
  k.position += length;
  return k;
}

// A stretch of plain repeats, the commonest thing in 8-bit material, is written as far as a
// window loaded afresh reaches: up to 19 samples of the same one or two values.
template <bool kStereo, bool kRunLength>
QUENBY_NEVER_INLINE void RepeatStretch8(GroupCursor& k, const uint8_t* block) {
  constexpr uint32_t kRepeatLength = kRunLength ? 4 : 3;
  const uint64_t window = LoadU64(block + (k.position >> 3)) >> (k.position & 7);
  const uint32_t zeros = std::min<uint32_t>(TrailingZeros(window), 57);
  const uint32_t repeats = zeros / kRepeatLength;
  const uint64_t pattern = k.predictors | static_cast<uint64_t>(k.predictors) << 32;
  for (int i = 0; i < 3; ++i) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(k.o + 8 * i, &pattern, sizeof pattern);
    } else {
      StoreU32(k.o + 8 * i, k.predictors);
      StoreU32(k.o + 8 * i + 4, k.predictors);
    }
  }
  k.o += repeats;
  if (kStereo && (repeats & 1)) k.predictors = RotateRight(k.predictors, 8);
  k.position += repeats * kRepeatLength;
  k.window = LoadU64(block + (k.position >> 3)) >> (k.position & 7);
}

// kStretches: stretches of repeats are written on their own (LaneLoop::kGroupStretches8; see
// block_decoder_loops.h for where they pay).
template <bool kStereo, bool kRunLength, bool kStretches>
QUENBY_ALWAYS_INLINE bool GroupStep(GroupCursor& k, const GroupTable& groups,
                                    const uint8_t* block) {
  constexpr bool stereo = kStereo;
  const uint64_t bits = k.window;
  if (kStretches && (bits & kGroupIndexMask) == 0) {
    RepeatStretch8<kStereo, kRunLength>(k, block);
    return false;
  }
  const GroupEntry e = groups[bits & kGroupIndexMask];
  if (e.count == 0) [[unlikely]] {
    k = RareCode8<kStereo>(k, bits);
    return true;
  }
  StoreFour(k.o, AddBytes(k.predictors, e.offsets));
  k.o += e.count;
  const uint32_t rotated = stereo ? RotateRight(k.predictors, (e.count & 1u) << 3) : k.predictors;
  k.predictors = AddBytes(rotated, static_cast<uint32_t>(e.totals) * 0x00010001u);
  k.window >>= e.length;
  k.position += e.length;
  return false;
}

// Four steps of a load: groups take at most 12 bits each, a stretch of repeats up to 57 bits,
// and load afresh, so a load takes at most 29 bytes; none writes more than 19 samples (24 bytes
// stored), a run up to 256.
constexpr int kGroupsPerLoad = 4;

inline int64_t SafeGroupLoads(const GroupCursor& k, const Lane& lane) {
  const int64_t bytes =
      static_cast<int64_t>(lane.available) - static_cast<int64_t>(k.position >> 3) - 8 - 29;
  const int64_t room = (lane.end - k.o) - kGroupsPerLoad * 256 - 24;
  if (bytes < 0 || room < 0) return 0;
  return std::min(bytes / 29, room / 76) + 1;
}

QUENBY_ALWAYS_INLINE void LoadGroups(GroupCursor& k, const Lane& lane) {
  k.window = LoadU64(lane.block + (k.position >> 3)) >> (k.position & 7);
}

inline GroupCursor BeginGroups(const Lane& lane, bool stereo) {
  const uint32_t predictors =
      stereo ? Pack<true>(lane.current, lane.other) : Pack<false>(lane.current, 0);
  return GroupCursor{lane.out, lane.position, 0, predictors};
}

inline void BeginGroups(const Lane& lane, bool stereo, GroupCursor& k) {
  k = BeginGroups(lane, stereo);
}

inline void EndGroups(const GroupCursor& k, Lane& lane) {
  lane.out = k.o;
  lane.position = k.position;
  lane.current = k.predictors & 0xFF;
  lane.other = (k.predictors >> 8) & 0xFF;
}

#if QUENBY_DECODER_VECTORS
// The same step with the predictor word in a byte vector of the compiler's (SSE2 on x86-64, NEON
// on ARM, plain code elsewhere): a byte-wise add is then one instruction, where the word in a
// general register needs nine, twice per group. Little-endian hosts only, where byte j of the
// word is the j-th byte in memory. Without vectors (QUENBY_DECODER_VECTORS 0), the word stays in
// a general register: GroupCursor above.
typedef uint8_t ByteVector __attribute__((vector_size(16)));
typedef uint16_t WordVector __attribute__((vector_size(16)));
typedef uint32_t Uint32Vector __attribute__((vector_size(16)));
typedef uint64_t Uint64Vector __attribute__((vector_size(16)));

struct VectorCursor {
  uint8_t* o;
  uint64_t position;
  uint64_t window;
  ByteVector predictors;  // bytes 0 to 3 as GroupCursor::predictors; the rest is never used
};

QUENBY_ALWAYS_INLINE void ToWord(const VectorCursor& k, GroupCursor& g) {
  g.o = k.o;
  g.position = k.position;
  g.window = k.window;
  // By element, not through memory: a vector whose address is taken stays in memory.
  g.predictors = ((Uint32Vector)k.predictors)[0];
}

QUENBY_ALWAYS_INLINE void FromWord(const GroupCursor& g, VectorCursor& k) {
  k.o = g.o;
  k.position = g.position;
  k.window = g.window;
  k.predictors = (ByteVector)(Uint32Vector{g.predictors, 0, 0, 0});
}

template <bool kStereo, bool kRunLength, bool kStretches>
QUENBY_ALWAYS_INLINE bool GroupStep(VectorCursor& k, const GroupTable& groups,
                                    const uint8_t* block) {
  const uint64_t bits = k.window;
  if (kStretches && (bits & kGroupIndexMask) == 0) {
    GroupCursor g;
    ToWord(k, g);
    RepeatStretch8<kStereo, kRunLength>(g, block);
    FromWord(g, k);
    return false;
  }
  const GroupEntry& entry = groups[bits & kGroupIndexMask];
  const GroupEntry e = entry;
  if (e.count == 0) [[unlikely]] {
    GroupCursor g;
    ToWord(k, g);
    g = RareCode8<kStereo>(g, bits);
    FromWord(g, k);
    return true;
  }
  // The whole entry into the vector's low half, straight from a register.
  uint64_t raw;
  std::memcpy(&raw, &entry, sizeof raw);
  const ByteVector offsets = (ByteVector)(Uint64Vector{raw, 0});
  const ByteVector samples = k.predictors + offsets;
  const uint32_t stored = ((Uint32Vector)samples)[0];
  std::memcpy(k.o, &stored, sizeof stored);
  k.o += e.count;
  ByteVector predictors = k.predictors;
  if constexpr (kStereo) {
    // After an odd count the next sample belongs to the other channel: swap the bytes of each
    // pair, without a branch.
    const WordVector words = (WordVector)predictors;
    const ByteVector swapped = (ByteVector)((words << 8) | (words >> 8));
    const ByteVector odd = (ByteVector)(WordVector{} - static_cast<uint16_t>(e.count & 1));
    predictors ^= (predictors ^ swapped) & odd;
  }
  k.predictors = predictors + (ByteVector)(WordVector{} + e.totals);
  k.window >>= e.length;
  k.position += e.length;
  return false;
}

// The same for the vector cursor.
inline void BeginGroups(const Lane& lane, bool stereo, VectorCursor& k) {
  FromWord(BeginGroups(lane, stereo), k);
}

inline void EndGroups(const VectorCursor& k, Lane& lane) {
  GroupCursor g;
  ToWord(k, g);
  EndGroups(g, lane);
}

QUENBY_ALWAYS_INLINE void LoadGroups(VectorCursor& k, const Lane& lane) {
  k.window = LoadU64(lane.block + (k.position >> 3)) >> (k.position & 7);
}

inline int64_t SafeGroupLoads(const VectorCursor& k, const Lane& lane) {
  GroupCursor g;
  ToWord(k, g);
  return SafeGroupLoads(g, lane);
}

// The cursor of the lanes, their predictor words in general registers or (kVector) in byte
// vectors.
template <bool kVector>
using GroupLaneCursor = std::conditional_t<kVector, VectorCursor, GroupCursor>;
#else
template <bool kVector>
using GroupLaneCursor = GroupCursor;
#endif

// Four lanes of groups.
template <bool kStereo, int kLevel, bool kRunLength>
void DecodeGroupLanes8(Lane* lanes) {
  static_assert(kLanes == 4);
  constexpr LaneLoop kLoop = LoopsFor(1, kLevel, kRunLength).lanes;
  constexpr bool kStretches = kLoop == LaneLoop::kGroupStretches8;
  constexpr bool kVector = QUENBY_DECODER_VECTORS && kLoop == LaneLoop::kGroups8 &&
                           std::endian::native == std::endian::little;
  using Cursor8 = GroupLaneCursor<kVector>;
  const GroupTable& groups = Groups<kLevel, kStereo, kRunLength>();
  Cursor8 a, b, c, d;
  BeginGroups(lanes[0], kStereo, a);
  BeginGroups(lanes[1], kStereo, b);
  BeginGroups(lanes[2], kStereo, c);
  BeginGroups(lanes[3], kStereo, d);
  for (;;) {
    int64_t loads = std::min({SafeGroupLoads(a, lanes[0]), SafeGroupLoads(b, lanes[1]),
                              SafeGroupLoads(c, lanes[2]), SafeGroupLoads(d, lanes[3])});
    if (loads <= 0) break;
    bool rare = false;
    do {
      LoadGroups(a, lanes[0]);
      LoadGroups(b, lanes[1]);
      LoadGroups(c, lanes[2]);
      LoadGroups(d, lanes[3]);
      for (int i = 0; i < kGroupsPerLoad; ++i) {
        rare |= GroupStep<kStereo, kRunLength, kStretches>(a, groups, lanes[0].block);
        rare |= GroupStep<kStereo, kRunLength, kStretches>(b, groups, lanes[1].block);
        rare |= GroupStep<kStereo, kRunLength, kStretches>(c, groups, lanes[2].block);
        rare |= GroupStep<kStereo, kRunLength, kStretches>(d, groups, lanes[3].block);
      }
    } while (--loads > 0 && !rare);
  }
  EndGroups(a, lanes[0]);
  EndGroups(b, lanes[1]);
  EndGroups(c, lanes[2]);
  EndGroups(d, lanes[3]);
}

}  // namespace

constinit const KindTable<LaneLoopFunction> kGroupLanes = ForEveryKind<LaneLoopFunction>(
    []<int kSampleBytes, bool kStereo, int kLevel, bool kRunLength>() -> LaneLoopFunction {
      constexpr LaneLoop kLoop = LoopsFor(kSampleBytes, kLevel, kRunLength).lanes;
      if constexpr (kLoop == LaneLoop::kGroups8 || kLoop == LaneLoop::kGroupStretches8) {
        static_assert(kSampleBytes == 1, "groups take 8-bit codes");
        return &DecodeGroupLanes8<kStereo, kLevel, kRunLength>;
      } else {
        return nullptr;
      }
    });

}  // namespace block_decoder
}  // namespace QUENBY_DECODER_BUILD
}  // namespace quenby
