// NWA block decoders. The next code bits are kept in a 64-bit window that is loaded once per
// four codes (no code takes more than 14 bits, and a window shifted by the bit offset still holds
// 57), and the difference a code makes is one lookup in the level's table. While 8 bytes remain
// before `available` the window is one unaligned load; near the end it is put together byte by
// byte, with zeros beyond `available`, so damaged codes that ask for more bits than the block
// holds can never read outside the caller's buffer.

#include "nwa/block_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "nwa/block_decoder_tables.h"
#include "nwa/bytes.h"

namespace quenby {
namespace {

namespace tables = block_decoder_tables;

// Little-endian 64-bit load; compilers turn the expression into one move on little-endian hosts.
inline uint64_t LoadU64(const uint8_t* p) {
  return static_cast<uint64_t>(p[0]) | (static_cast<uint64_t>(p[1]) << 8) |
         (static_cast<uint64_t>(p[2]) << 16) | (static_cast<uint64_t>(p[3]) << 24) |
         (static_cast<uint64_t>(p[4]) << 32) | (static_cast<uint64_t>(p[5]) << 40) |
         (static_cast<uint64_t>(p[6]) << 48) | (static_cast<uint64_t>(p[7]) << 56);
}

// The same for the last bytes of the block: byte `at` on, zeros from `available` on.
inline uint64_t LoadU64Bounded(const uint8_t* block, uint64_t at, uint64_t available) {
  uint64_t value = 0;
  for (uint64_t i = 0; i < 8 && at + i < available; ++i) {
    value |= static_cast<uint64_t>(block[at + i]) << (8 * i);
  }
  return value;
}

// The block's initial value for `channel` (0 or 1), read as zeros beyond `available`.
template <int kSampleBytes>
inline uint32_t InitialValue(const uint8_t* block, uint64_t available, int channel) {
  const uint64_t initial = LoadU64Bounded(block, 0, available);
  return static_cast<uint32_t>(initial >> (8 * kSampleBytes * channel)) &
         (kSampleBytes == 1 ? 0xFFu : 0xFFFFu);
}

// Trailing zero bits of a 64-bit value (64 for 0), from two 32-bit halves: a 32-bit target
// would otherwise make the 64-bit count a call into the compiler's support library.
inline uint32_t TrailingZeros(uint64_t value) {
  const uint32_t low = static_cast<uint32_t>(value);
  const uint32_t high = static_cast<uint32_t>(value >> 32);
  return low != 0 ? static_cast<uint32_t>(std::countr_zero(low))
                  : 32 + static_cast<uint32_t>(std::countr_zero(high));
}

template <int kSampleBytes>
inline void Store(uint8_t* at, uint32_t predictor) {
  if constexpr (kSampleBytes == 1) {
    *at = static_cast<uint8_t>(predictor);
  } else if constexpr (std::endian::native == std::endian::little) {
    // One 16-bit store; the byte-wise form is not always merged into one.
    const uint16_t sample = static_cast<uint16_t>(predictor);
    std::memcpy(at, &sample, sizeof sample);
  } else {
    StoreU16(at, static_cast<uint16_t>(predictor));
  }
}

// A run's samples but its last; the last is written like any other code's sample. A run is
// written whole, even past n: the caller keeps only the first n samples.
template <int kSampleBytes, bool kStereo>
inline void WriteRun(uint8_t*& o, uint32_t& current, uint32_t& other, uint64_t window) {
  uint32_t samples = static_cast<uint32_t>((window >> 4) & 3) + 1;
  if (samples == 4) samples = static_cast<uint32_t>((window >> 6) & 0xFF) + 1;
  for (uint32_t s = 0; s + 1 < samples; ++s) {
    Store<kSampleBytes>(o, (kStereo && (s & 1)) ? other : current);
    o += kSampleBytes;
  }
  if (kStereo && (samples & 1) == 0) {
    const uint32_t t = current;
    current = other;
    other = t;
  }
}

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
uint64_t DecodeCodes(uint8_t* out, const uint8_t* block, uint64_t available,
                     uint64_t startBit, uint32_t current, uint32_t other, int64_t n) {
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
#pragma GCC unroll 4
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
        const uint64_t repeats =
            std::min<uint64_t>(zeros / kRepeatLength, static_cast<uint64_t>(end - o) / kSampleBytes);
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

// 8-bit streams are coded almost only with repeats and code 1, mixed in no predictable order, so
// a branch on each code misses about every third sample. Without run lengths their codes are
// therefore decoded by groups: one lookup of the next 12 bits gives every sample of the leading
// codes that fit in them (up to four repeats, differences and escapes with a difference), as
// byte offsets from the predictors, and the number of bits they take. Both predictors are kept as
// one 32-bit word whose byte j belongs to the channel of the j-th sample from here (mono: four
// copies), so a group's samples are that word plus the group's offsets, byte by byte, stored at
// once, and no branch depends on the codes.
struct GroupEntry {
  uint32_t offsets;  // byte j: what sample j adds to its channel's predictor, modulo 256
  uint16_t totals;   // byte 0 / 1: what the group adds to the next sample's predictor / the other
  uint8_t count;     // samples of the group; 0 for a reset, which is decoded on its own
  uint8_t length;    // bits of the group
};

inline constexpr int kGroupIndexBits = 12;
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

// 8-bit codes without run lengths, by groups. A group writes up to four samples; the last few
// samples of the block go to the code-by-code loop, so exactly the same codes are decoded, and
// the same bits used, as there.
template <bool kStereo, int kLevel>
uint64_t DecodeGroups8(uint8_t* out, const uint8_t* block, uint64_t available,
                       uint64_t firstCodeByte, uint32_t current, uint32_t other, int32_t n) {
  const GroupTable& groups = Groups<kLevel, kStereo>();
  constexpr uint32_t kMask = (1u << kGroupIndexBits) - 1;
  uint8_t* o = out;
  uint8_t* const end = out + n;
  uint64_t position = firstCodeByte * 8;
  const uint32_t pair = (current & 0xFF) | ((kStereo ? other : current) & 0xFF) << 8;
  uint32_t predictors = pair * 0x00010001u;
  while (end - o >= 4) {
    const uint64_t at = position >> 3;
    uint64_t window =
        at + 8 <= available ? LoadU64(block + at) : LoadU64Bounded(block, at, available);
    window >>= position & 7;
    bool reset = false;
    // Four groups take at most 48 of the window's 57 bits.
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      const GroupEntry e = groups[window & kMask];
      if (e.count == 0) {
        reset = true;
        break;
      }
      // The bytes stored beyond the group lie before `end` and are written again by the samples
      // that follow.
      const uint32_t samples = AddBytes(predictors, e.offsets);
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(o, &samples, sizeof samples);
      } else {
        StoreU32(o, samples);
      }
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

template <int kSampleBytes, bool kStereo, int kLevel>
uint64_t DecodeWithLevel(uint8_t* out, const uint8_t* block, uint64_t available,
                     uint64_t firstCodeByte, bool runLength, uint32_t first, uint32_t second,
                     int32_t n) {
  if (runLength) {
    // Plain repeats take 4 bits here, three to a group; written a window at a time they are
    // faster, so these streams keep the code-by-code loop.
    return DecodeCodes<kSampleBytes, kStereo, kLevel, true>(out, block, available,
                                                            firstCodeByte * 8, first, second, n);
  }
  // At levels 4 and 5 a difference takes 10 or 11 of the 12 bits, so a group is rarely more than
  // one code; at level 3 the stretches of repeats that the code-by-code loop writes a window at a
  // time are longer. Both are faster there.
  if constexpr (kSampleBytes == 1 && kLevel <= 2) {
    return DecodeGroups8<kStereo, kLevel>(out, block, available, firstCodeByte, first, second,
                                          n);
  } else {
    return DecodeCodes<kSampleBytes, kStereo, kLevel, false>(out, block, available,
                                                             firstCodeByte * 8, first, second, n);
  }
}

template <int kSampleBytes, bool kStereo>
uint64_t DecodeWithChannels(uint8_t* out, const uint8_t* block, uint64_t available,
                        uint64_t firstCodeByte, int32_t level, bool runLength, uint32_t first,
                        uint32_t second, int32_t n) {
  switch (level) {
    case 0:
      return DecodeWithLevel<kSampleBytes, kStereo, 0>(out, block, available, firstCodeByte,
                                                       runLength, first, second, n);
    case 1:
      return DecodeWithLevel<kSampleBytes, kStereo, 1>(out, block, available, firstCodeByte,
                                                       runLength, first, second, n);
    case 2:
      return DecodeWithLevel<kSampleBytes, kStereo, 2>(out, block, available, firstCodeByte,
                                                       runLength, first, second, n);
    case 3:
      return DecodeWithLevel<kSampleBytes, kStereo, 3>(out, block, available, firstCodeByte,
                                                       runLength, first, second, n);
    case 4:
      return DecodeWithLevel<kSampleBytes, kStereo, 4>(out, block, available, firstCodeByte,
                                                       runLength, first, second, n);
    default:
      return DecodeWithLevel<kSampleBytes, kStereo, 5>(out, block, available, firstCodeByte,
                                                       runLength, first, second, n);
  }
}

// Returns the bits from the block's start up to the end of the last code decoded.
template <int kSampleBytes>
uint64_t DecodeBlock(uint8_t* out, const uint8_t* block, size_t available,
                     const NwaHeader& header, int32_t n) {
  if (n <= 0) return 0;
  // Other values never get past the header check; refusing them here keeps the channel switch
  // and the level table in range whatever the caller passes.
  if (header.channels != 1 && header.channels != 2) return 0;
  if (header.compressionLevel < 0 || header.compressionLevel > 5) return 0;
  const uint64_t size = available;
  // A mono stream's second initial value lies in its code bits and is never used.
  const uint32_t first = InitialValue<kSampleBytes>(block, size, 0);
  const uint32_t second = InitialValue<kSampleBytes>(block, size, 1);
  const uint64_t firstCodeByte = static_cast<uint64_t>(kSampleBytes) * header.channels;
  const bool runLength = header.useRunLength != 0;
  if (header.channels == 2) {
    return DecodeWithChannels<kSampleBytes, true>(out, block, size, firstCodeByte,
                                                  header.compressionLevel, runLength, first,
                                                  second, n);
  }
  return DecodeWithChannels<kSampleBytes, false>(out, block, size, firstCodeByte,
                                                 header.compressionLevel, runLength, first, 0,
                                                 n);
}

// ---- Several blocks side by side.
//
// Decoding one block is a chain: where a code starts is known only once the code before it has
// been looked up. A lookup and a shift take about seven cycles, while the processor could start
// several of them at once. Blocks are independent, so a few of them are decoded side by side,
// one code of each in turn, and their chains overlap. Every code, repeats and escapes included,
// takes the same branch-free step here: one lookup gives the difference, whether the predictor is
// reset, and the code's length, in the bits the shift uses. Runs and resets leave the step (rare
// in music). 8-bit streams at levels 0 to 3 take groups of codes instead, and at levels 4 and 5
// a lighter step of their own (both below). Each lane stops
// well before its block's end or its n samples; the rest of the block is decoded by the
// code-by-code loop, so every block ends exactly as it does on its own.
namespace lanes {

// A step: the code's length in bits 0 to 5, flags in 6 and 7, the difference in bits 16 to 31.
// The window is shifted by the step itself (a shift uses only the low 6 bits of its count), so
// only a lookup and a shift lie between one code and the next. The bits a load has used add up
// whole steps too: their low 6 bits stay right while a window's codes total under 64.
constexpr uint32_t kResetFlag = 1u << 6;
constexpr uint32_t kRunFlag = 1u << 7;
constexpr uint32_t kDifferenceShift = 16;

using StepTable = std::array<uint32_t, size_t{1} << tables::kIndexBits>;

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

constexpr StepTable MakeSteps(const tables::LevelCoding& level, bool runLength) {
  StepTable table{};
  for (uint32_t bits = 0; bits < table.size(); ++bits) table[bits] = StepFor(bits, level, runLength);
  return table;
}

template <int kLevel, bool kRunLength>
inline constexpr StepTable kSteps = MakeSteps(tables::kLevels[kLevel], kRunLength);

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
constexpr int kCodesPerLoad = 4;
constexpr int64_t kSamplesPerLoad = kCodesPerLoad * 256;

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
[[gnu::always_inline]] inline bool Step(Cursor& k, const StepTable& steps, int c) {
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
[[gnu::always_inline]] inline void Load(Cursor& k, const Lane& lane) {
  k.window = LoadU64(lane.block + (k.position >> 3)) >> (k.position & 7);
  k.used = 0;
  k.predictors &= kPredictorBits;
}

template <int kSampleBytes>
[[gnu::always_inline]] inline void Advance(Cursor& k) {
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
  const StepTable& steps = kSteps<kLevel, kRunLength>;
  Cursor a = Begin(lanes[0]);
  Cursor b = Begin(lanes[1]);
  Cursor c = Begin(lanes[2]);
  Cursor d = Begin(lanes[3]);
  for (;;) {
    int64_t loads = std::min({SafeLoads<kSampleBytes>(a, lanes[0]), SafeLoads<kSampleBytes>(b, lanes[1]),
                              SafeLoads<kSampleBytes>(c, lanes[2]), SafeLoads<kSampleBytes>(d, lanes[3])});
    if (loads <= 0) break;
    bool rare = false;
    do {
      Load<kSampleBytes>(a, lanes[0]);
      Load<kSampleBytes>(b, lanes[1]);
      Load<kSampleBytes>(c, lanes[2]);
      Load<kSampleBytes>(d, lanes[3]);
#pragma GCC unroll 4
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

// 8-bit blocks, four lanes, a group of codes per step (see DecodeGroups8): each lane keeps its
// predictors as one word, byte j for the j-th sample from here.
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
[[gnu::noinline]] GroupCursor RareCode8(GroupCursor k, uint64_t bits) {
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
[[gnu::noinline]] void RepeatStretch8(GroupCursor& k, const uint8_t* block) {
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

// Stretches pay at level 3 only, where the material is nearly all repeats; at lower levels they
// are short and the branch would mostly be mispredicted.
template <bool kStereo, bool kRunLength, bool kStretches>
[[gnu::always_inline]] inline bool GroupStep(GroupCursor& k, const GroupTable& groups,
                                             const uint8_t* block) {
  constexpr bool stereo = kStereo;
  const uint64_t bits = k.window;
  if (kStretches && (bits & ((1u << kGroupIndexBits) - 1)) == 0) {
    RepeatStretch8<kStereo, kRunLength>(k, block);
    return false;
  }
  const GroupEntry e = groups[bits & ((1u << kGroupIndexBits) - 1)];
  if (e.count == 0) [[unlikely]] {
    k = RareCode8<kStereo>(k, bits);
    return true;
  }
  const uint32_t samples = AddBytes(k.predictors, e.offsets);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(k.o, &samples, sizeof samples);
  } else {
    StoreU32(k.o, samples);
  }
  k.o += e.count;
  const uint32_t rotated = stereo ? RotateRight(k.predictors, (e.count & 1u) << 3) : k.predictors;
  k.predictors = AddBytes(rotated, static_cast<uint32_t>(e.totals) * 0x00010001u);
  k.window >>= e.length;
  k.position += e.length;
  return false;
}

// The same step with the predictor word in a byte vector of the compiler's (SSE2 on x86-64, NEON
// on ARM, plain code elsewhere): a byte-wise add is then one instruction, where the word in a
// general register needs nine, twice per group. Little-endian hosts only, where byte j of the
// word is the j-th byte in memory.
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

[[gnu::always_inline]] inline void ToWord(const VectorCursor& k, GroupCursor& g) {
  g.o = k.o;
  g.position = k.position;
  g.window = k.window;
  // By element, not through memory: a vector whose address is taken stays in memory.
  g.predictors = ((Uint32Vector)k.predictors)[0];
}

[[gnu::always_inline]] inline void FromWord(const GroupCursor& g, VectorCursor& k) {
  k.o = g.o;
  k.position = g.position;
  k.window = g.window;
  k.predictors = (ByteVector)(Uint32Vector{g.predictors, 0, 0, 0});
}

template <bool kStereo, bool kRunLength, bool kStretches>
[[gnu::always_inline]] inline bool GroupStep(VectorCursor& k, const GroupTable& groups,
                                             const uint8_t* block) {
  const uint64_t bits = k.window;
  if (kStretches && (bits & ((1u << kGroupIndexBits) - 1)) == 0) {
    GroupCursor g;
    ToWord(k, g);
    RepeatStretch8<kStereo, kRunLength>(g, block);
    FromWord(g, k);
    return false;
  }
  const GroupEntry& entry = groups[bits & ((1u << kGroupIndexBits) - 1)];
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

[[gnu::always_inline]] inline void LoadGroups(GroupCursor& k, const Lane& lane) {
  k.window = LoadU64(lane.block + (k.position >> 3)) >> (k.position & 7);
}

inline GroupCursor BeginGroups(const Lane& lane, bool stereo) {
  const uint32_t predictors =
      stereo ? Pack<true>(lane.current, lane.other) : Pack<false>(lane.current, 0);
  return GroupCursor{lane.out, lane.position, 0, predictors};
}

inline void EndGroups(const GroupCursor& k, Lane& lane) {
  lane.out = k.o;
  lane.position = k.position;
  lane.current = k.predictors & 0xFF;
  lane.other = (k.predictors >> 8) & 0xFF;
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

[[gnu::always_inline]] inline void LoadGroups(VectorCursor& k, const Lane& lane) {
  k.window = LoadU64(lane.block + (k.position >> 3)) >> (k.position & 7);
}

inline int64_t SafeGroupLoads(const VectorCursor& k, const Lane& lane) {
  GroupCursor g;
  ToWord(k, g);
  return SafeGroupLoads(g, lane);
}

inline void BeginGroups(const Lane& lane, bool stereo, GroupCursor& k) {
  k = BeginGroups(lane, stereo);
}

// Four lanes of groups, their predictor words in general registers or (kVector) in byte vectors.
template <bool kStereo, int kLevel, bool kRunLength, bool kVector>
void DecodeGroupLanes8(Lane* lanes) {
  using Cursor8 = std::conditional_t<kVector, VectorCursor, GroupCursor>;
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
        rare |= GroupStep<kStereo, kRunLength, kLevel == 3>(a, groups, lanes[0].block);
        rare |= GroupStep<kStereo, kRunLength, kLevel == 3>(b, groups, lanes[1].block);
        rare |= GroupStep<kStereo, kRunLength, kLevel == 3>(c, groups, lanes[2].block);
        rare |= GroupStep<kStereo, kRunLength, kLevel == 3>(d, groups, lanes[3].block);
      }
    } while (--loads > 0 && !rare);
  }
  EndGroups(a, lanes[0]);
  EndGroups(b, lanes[1]);
  EndGroups(c, lanes[2]);
  EndGroups(d, lanes[3]);
}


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
static_assert(tables::kLevels[4].escapeShift >= 8 && tables::kLevels[5].escapeShift >= 8);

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
[[gnu::always_inline]] inline bool RareStep8(Cursor8& k, uint64_t& mine, uint64_t& theirs,
                                             uint64_t bits, Lane& lane, uint8_t* spill,
                                             int slot) {
  if (!kRunLength || (bits & 7) == 7) {
    // Kept a branch: made branch-free, as compilers like to, it costs every code four
    // instructions.
    asm volatile("");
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
[[gnu::always_inline]] inline bool Step8(Cursor8& k, const StepTable8<kLevel>& steps, Lane& lane,
                                         uint8_t* spill, int slot) {
  const uint64_t bits = k.window;
  const uint32_t step = steps[bits & ((1u << kIndexBits8<kLevel>) - 1)];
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

[[gnu::always_inline]] inline void Load8(Cursor8& k, const Lane& lane, bool stereo) {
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
  const StepTable8<kLevel>& steps = kSteps8<kLevel, kRunLength>;
  uint8_t spill[kSpillBytes8];
  Cursor8 a = Begin8(lanes[0], kStereo);
  Cursor8 b = Begin8(lanes[1], kStereo);
  Cursor8 c = Begin8(lanes[2], kStereo);
  Cursor8 d = Begin8(lanes[3], kStereo);
  for (;;) {
    int64_t loads = std::min(
        {SafeLoads8<kRunLength>(a, lanes[0], kStereo), SafeLoads8<kRunLength>(b, lanes[1], kStereo),
         SafeLoads8<kRunLength>(c, lanes[2], kStereo), SafeLoads8<kRunLength>(d, lanes[3], kStereo)});
    if (loads <= 0) break;
    bool rare = false;
    do {
      Load8(a, lanes[0], kStereo);
      Load8(b, lanes[1], kStereo);
      Load8(c, lanes[2], kStereo);
      Load8(d, lanes[3], kStereo);
#pragma GCC unroll 4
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

}  // namespace lanes

template <int kSampleBytes, bool kStereo, int kLevel, bool kRunLength>
void DecodeJobs(NwaBlockJob* jobs, size_t count) {
  constexpr int kLanes = 4;
  constexpr uint64_t kFirstCodeByte = static_cast<uint64_t>(kSampleBytes) * (kStereo ? 2 : 1);
  size_t next = 0;
  for (;;) {
    // The next jobs with samples to decode; the others have nothing to do.
    NwaBlockJob* group[kLanes];
    int taken = 0;
    for (; next < count && taken < kLanes; ++next) {
      if (jobs[next].n > 0) group[taken++] = &jobs[next];
    }
    // 16-bit material at levels 0, 4 and 5 is nearly all differences, where the one-block loop's
    // predicted branch already breaks the chain between codes, and it is faster than the lanes.
    constexpr bool kOneByOne = kSampleBytes == 2 && (kLevel == 0 || kLevel >= 4);
    if (kOneByOne || taken < kLanes) {
      for (int g = 0; g < taken; ++g) {
        NwaBlockJob& job = *group[g];
        const uint64_t end = DecodeWithLevel<kSampleBytes, kStereo, kLevel>(
            job.out, job.block, job.available, kFirstCodeByte, kRunLength,
            InitialValue<kSampleBytes>(job.block, job.available, 0),
            kStereo ? InitialValue<kSampleBytes>(job.block, job.available, 1) : 0,
            job.n);
        job.used = static_cast<size_t>((end + 7) / 8);
      }
      if (taken < kLanes) return;
      continue;
    }
    lanes::Lane lanes[kLanes];
    for (int l = 0; l < kLanes; ++l) {
      const NwaBlockJob& job = *group[l];
      lanes::Lane& lane = lanes[l];
      lane.out = job.out;
      lane.block = job.block;
      lane.available = job.available;
      lane.end = job.out + static_cast<int64_t>(job.n) * kSampleBytes;
      lane.position = kFirstCodeByte * 8;
      lane.current = InitialValue<kSampleBytes>(job.block, job.available, 0);
      lane.other = kStereo ? InitialValue<kSampleBytes>(job.block, job.available, 1) : 0;
    }
    // 8-bit material is mostly repeats, which groups take four at a time; at levels 4 and 5 a
    // difference fills a group on its own, and a plain step is faster.
    if constexpr (kSampleBytes == 1 && kLevel <= 3) {
      // Level 3 writes its long stretches of repeats from the word in a general register.
      constexpr bool kVector = std::endian::native == std::endian::little && kLevel <= 2;
      lanes::DecodeGroupLanes8<kStereo, kLevel, kRunLength, kVector>(lanes);
    } else if constexpr (kSampleBytes == 1) {
      lanes::DecodeLanes8<kStereo, kLevel, kRunLength>(lanes);
    } else {
      lanes::DecodeLanes<kSampleBytes, kStereo, kLevel, kRunLength>(lanes);
    }
    // Each block's last samples, where a lane could run out of room or bytes, code by code.
    for (int l = 0; l < kLanes; ++l) {
      const lanes::Lane& lane = lanes[l];
      const uint64_t end = DecodeCodes<kSampleBytes, kStereo, kLevel, kRunLength>(
          lane.out, lane.block, lane.available, lane.position, lane.current, lane.other,
          (lane.end - lane.out) / kSampleBytes);
      group[l]->used = static_cast<size_t>((end + 7) / 8);
    }
  }
}

template <int kSampleBytes, bool kStereo, int kLevel>
void DecodeJobsWithLevel(NwaBlockJob* jobs, size_t count, bool runLength) {
  if (runLength) {
    DecodeJobs<kSampleBytes, kStereo, kLevel, true>(jobs, count);
  } else {
    DecodeJobs<kSampleBytes, kStereo, kLevel, false>(jobs, count);
  }
}

template <int kSampleBytes, bool kStereo>
void DecodeJobsWithChannels(NwaBlockJob* jobs, size_t count, int32_t level, bool runLength) {
  switch (level) {
    case 0: return DecodeJobsWithLevel<kSampleBytes, kStereo, 0>(jobs, count, runLength);
    case 1: return DecodeJobsWithLevel<kSampleBytes, kStereo, 1>(jobs, count, runLength);
    case 2: return DecodeJobsWithLevel<kSampleBytes, kStereo, 2>(jobs, count, runLength);
    case 3: return DecodeJobsWithLevel<kSampleBytes, kStereo, 3>(jobs, count, runLength);
    case 4: return DecodeJobsWithLevel<kSampleBytes, kStereo, 4>(jobs, count, runLength);
    default: return DecodeJobsWithLevel<kSampleBytes, kStereo, 5>(jobs, count, runLength);
  }
}

template <int kSampleBytes>
void DecodeBlocks(NwaBlockJob* jobs, size_t count, const NwaHeader& header) {
  for (size_t j = 0; j < count; ++j) jobs[j].used = 0;
  if (header.channels != 1 && header.channels != 2) return;
  if (header.compressionLevel < 0 || header.compressionLevel > 5) return;
  const bool runLength = header.useRunLength != 0;
  if (header.channels == 2) {
    DecodeJobsWithChannels<kSampleBytes, true>(jobs, count, header.compressionLevel, runLength);
  } else {
    DecodeJobsWithChannels<kSampleBytes, false>(jobs, count, header.compressionLevel, runLength);
  }
}

// Every sample depends on the initial values and the code bits before `bits` only, also where
// `bits` lies beyond `available` (those bits read as zeros).
size_t BytesUsed(uint64_t bits) { return static_cast<size_t>((bits + 7) / 8); }

}  // namespace

size_t DecodeNwaBlock8(uint8_t* out, const uint8_t* block, size_t available,
                       const NwaHeader& header, int32_t n) {
  return BytesUsed(DecodeBlock<1>(out, block, available, header, n));
}

size_t DecodeNwaBlock16(uint8_t* out, const uint8_t* block, size_t available,
                        const NwaHeader& header, int32_t n) {
  return BytesUsed(DecodeBlock<2>(out, block, available, header, n));
}

void DecodeNwaBlocks8(NwaBlockJob* jobs, size_t count, const NwaHeader& header) {
  DecodeBlocks<1>(jobs, count, header);
}

void DecodeNwaBlocks16(NwaBlockJob* jobs, size_t count, const NwaHeader& header) {
  DecodeBlocks<2>(jobs, count, header);
}

}  // namespace quenby
