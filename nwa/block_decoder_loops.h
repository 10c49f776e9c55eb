#pragma once
// The loops of the block decoder, one file each, and the one table that says which of them
// decodes a stream, by sample size, compression level and run lengths.
//
// Each loop's file keeps a table of its instances, one per kind of stream (sample size,
// channels, level, run lengths), made from LoopsFor: an instance exists only where LoopsFor
// picks the loop, and the entries of the other kinds are null. block_decoder.cpp looks a stream
// up in them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "nwa/block_decoder_compiler.h"
#include "nwa/block_lanes.h"

namespace quenby {
inline namespace QUENBY_DECODER_BUILD {
namespace block_decoder {

// How one block is decoded (block_decoder_single.cpp).
enum class OneBlockLoop : uint8_t {
  kCodes,   // code by code (DecodeCodes)
  kGroups,  // 8-bit codes by groups of up to four (DecodeGroups8)
};

// How the blocks of a batch are decoded, four side by side.
enum class LaneLoop : uint8_t {
  kAlone,            // not side by side: each block with its one-block loop
  kSteps,            // the general step (block_lanes_general.cpp)
  kGroups8,          // 8-bit groups, the predictor word in a byte vector where the compiler has
                     // vectors and the host is little-endian (block_lanes_group8.cpp)
  kGroupStretches8,  // 8-bit groups and stretches of repeats, the word in a general register
  kSteps8,           // the lighter 8-bit step (block_lanes_8bit.cpp)
};

struct Loops {
  OneBlockLoop oneBlock;
  LaneLoop lanes;
};

// Which loop is fastest for which streams, measured on the benchmark corpus
// (docs/performance.md). Whatever the loop, the samples are the same.
//
// One block:
// - With run lengths, plain repeats take 4 bits, three to a group; written a window at a time
//   they are faster, so these streams keep the code-by-code loop.
// - 8-bit without run lengths takes groups up to level 2. At levels 4 and 5 a difference takes
//   10 or 11 of the 12 bits, so a group is rarely more than one code; at level 3 the stretches of
//   repeats that the code-by-code loop writes a window at a time are longer. Both are faster
//   code by code.
// Side by side:
// - 8-bit material is mostly repeats, which groups take four at a time; at levels 4 and 5 a
//   difference fills a group on its own, and the lighter plain step is faster.
// - Level 3 writes its long stretches of repeats from the word in a general register. Stretches
//   pay at level 3 only, where the material is nearly all repeats; at lower levels they are short
//   and their branch would mostly be mispredicted.
// - 16-bit material at levels 0, 4 and 5 is nearly all differences, where the one-block loop's
//   predicted branch already breaks the chain between codes, and it is faster than the lanes.
constexpr Loops LoopsFor(int sampleBytes, int level, bool runLength) {
  using enum OneBlockLoop;
  using enum LaneLoop;
  constexpr Loops kTable[2][6][2] = {
      // without run lengths        with run lengths
      {
          {{kGroups, kGroups8}, {kCodes, kGroups8}},                 // 8-bit, level 0
          {{kGroups, kGroups8}, {kCodes, kGroups8}},                 // 1
          {{kGroups, kGroups8}, {kCodes, kGroups8}},                 // 2
          {{kCodes, kGroupStretches8}, {kCodes, kGroupStretches8}},  // 3
          {{kCodes, kSteps8}, {kCodes, kSteps8}},                    // 4
          {{kCodes, kSteps8}, {kCodes, kSteps8}},                    // 5
      },
      {
          {{kCodes, kAlone}, {kCodes, kAlone}},  // 16-bit, level 0
          {{kCodes, kSteps}, {kCodes, kSteps}},  // 1
          {{kCodes, kSteps}, {kCodes, kSteps}},  // 2
          {{kCodes, kSteps}, {kCodes, kSteps}},  // 3
          {{kCodes, kAlone}, {kCodes, kAlone}},  // 4
          {{kCodes, kAlone}, {kCodes, kAlone}},  // 5
      },
  };
  return kTable[sampleBytes - 1][level][runLength ? 1 : 0];
}

// Kinds of stream: sample size (1 or 2 bytes), channels (mono or stereo), level (0 to 5), run
// lengths or not.
struct StreamKind {
  int sampleBytes;
  bool stereo;
  int level;
  bool runLength;
};

inline constexpr size_t kKinds = 2 * 2 * 6 * 2;

constexpr size_t KindIndex(const StreamKind& kind) {
  return ((static_cast<size_t>(kind.sampleBytes - 1) * 2 + (kind.stereo ? 1 : 0)) * 6 +
          static_cast<size_t>(kind.level)) *
             2 +
         (kind.runLength ? 1 : 0);
}

constexpr StreamKind KindAt(size_t index) {
  return StreamKind{static_cast<int>(index / 24) + 1, (index / 12) % 2 == 1,
                    static_cast<int>((index / 2) % 6), index % 2 == 1};
}

template <typename Entry>
using KindTable = std::array<Entry, kKinds>;

// The table of make.template operator()<kSampleBytes, kStereo, kLevel, kRunLength>() for every
// kind of stream.
template <typename Entry, typename Make>
constexpr KindTable<Entry> ForEveryKind(Make make) {
  return [&]<size_t... kIndex>(std::index_sequence<kIndex...>) {
    return KindTable<Entry>{
        make.template operator()<KindAt(kIndex).sampleBytes, KindAt(kIndex).stereo,
                                 KindAt(kIndex).level, KindAt(kIndex).runLength>()...};
  }
  (std::make_index_sequence<kKinds>{});
}

// A one-block loop: decodes the codes from `startBit` on, the predictors of the channel of the
// next code and of the other one given, until n samples are written; returns the bits from the
// block's start up to the end of the last code decoded.
using CodeLoop = uint64_t (*)(uint8_t* out, const uint8_t* block, uint64_t available,
                              uint64_t startBit, uint32_t current, uint32_t other, int64_t n);
// A lane loop: decodes kLanes lanes side by side, each until it is close to the end of its block
// or of its samples, and leaves each lane's state where it stopped.
using LaneLoopFunction = void (*)(Lane* lanes);

extern const KindTable<CodeLoop> kCodeLoops;           // every kind
extern const KindTable<CodeLoop> kGroupLoops;          // OneBlockLoop::kGroups
extern const KindTable<LaneLoopFunction> kStepLanes;   // LaneLoop::kSteps
extern const KindTable<LaneLoopFunction> kGroupLanes;  // LaneLoop::kGroups8, kGroupStretches8
extern const KindTable<LaneLoopFunction> kStepLanes8;  // LaneLoop::kSteps8

}  // namespace block_decoder
}  // namespace QUENBY_DECODER_BUILD
}  // namespace quenby
