#pragma once
// Decoders of one compressed NWA block: predictor per channel, 3-bit codes, sign-and-magnitude
// differences whose widths and shifts come from the compression level, optional run lengths.

#include <cstddef>
#include <cstdint>

#include "nwa/block_decoder_compiler.h"
#include "nwa/nwa_header.h"

namespace quenby {
inline namespace QUENBY_DECODER_BUILD {

// Samples a single run can write beyond the count asked for.
inline constexpr int32_t kRunOverhang = 255;

// Decodes n samples (every channel's counted) of the block at `block` into `out`.
// `available` is how many bytes may be read from `block` on: bits beyond them read as zero, so
// a damaged block can never make the decoder read outside its buffer. `out` needs room for
// n + kRunOverhang samples (1 byte each for the 8-bit decoder, 2 bytes little-endian for the
// 16-bit one), since a run is always written whole. n <= 0 writes nothing.
//
// Returns how many bytes from `block` on the samples written depend on: the initial values and
// every code decoded, rounded up to whole bytes, 0 for n <= 0. It may exceed `available`. Bytes
// behind it can hold anything without changing a sample, so a block whose result is within its
// own length decodes the same whatever lies behind it.
size_t DecodeNwaBlock8(uint8_t* out, const uint8_t* block, size_t available,
                       const NwaHeader& header, int32_t n);
size_t DecodeNwaBlock16(uint8_t* out, const uint8_t* block, size_t available,
                        const NwaHeader& header, int32_t n);

// One block of a batch decoded by DecodeNwaBlocks8/16.
struct NwaBlockJob {
  uint8_t* out = nullptr;  // room for n + kRunOverhang samples
  const uint8_t* block = nullptr;
  size_t available = 0;
  int32_t n = 0;
  size_t used = 0;  // set to what DecodeNwaBlock8/16 return for the block
};

// Decodes every job exactly as DecodeNwaBlock8/16 decode one block, several blocks side by side,
// which is faster than one after the other.
void DecodeNwaBlocks8(NwaBlockJob* jobs, size_t count, const NwaHeader& header);
void DecodeNwaBlocks16(NwaBlockJob* jobs, size_t count, const NwaHeader& header);

}  // namespace QUENBY_DECODER_BUILD
}  // namespace quenby
