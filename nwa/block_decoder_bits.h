#pragma once
// What every loop of the block decoder shares: the loads of the code bits, the stores of the
// samples and the writing of a run.
//
// The next code bits are kept in a 64-bit window that is loaded once per four codes (no code
// takes more than 14 bits, and a window shifted by the bit offset still holds 57), and the
// difference a code makes is one lookup in the level's table. While 8 bytes remain before
// `available` the window is one unaligned load; near the end it is put together byte by byte,
// with zeros beyond `available`, so damaged codes that ask for more bits than the block holds can
// never read outside the caller's buffer.

#include <bit>
#include <cstdint>
#include <cstring>

#include "nwa/block_decoder_compiler.h"
#include "nwa/bytes.h"

namespace quenby {
inline namespace QUENBY_DECODER_BUILD {
namespace block_decoder {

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

// Four 8-bit samples at once, byte j of `samples` the j-th.
inline void StoreFour(uint8_t* at, uint32_t samples) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &samples, sizeof samples);
  } else {
    StoreU32(at, samples);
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

}  // namespace block_decoder
}  // namespace QUENBY_DECODER_BUILD
}  // namespace quenby
