#pragma once
// The straightforward NWA block decoder the fast one is measured and checked against: every
// field is read as a 16-bit little-endian value at the field's byte, shifted and masked, with
// one branch per code. Same contract as DecodeNwaBlock8/16, bytes beyond `available` read as 0.

#include <cstddef>
#include <cstdint>

#include "nwa/nwa_header.h"

namespace quenby {

void ReferenceDecodeNwaBlock8(uint8_t* out, const uint8_t* block, size_t available,
                              const NwaHeader& header, int32_t n);
void ReferenceDecodeNwaBlock16(uint8_t* out, const uint8_t* block, size_t available,
                               const NwaHeader& header, int32_t n);

}  // namespace quenby
