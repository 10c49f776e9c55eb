#pragma once
// NWA streams whose header fields lie as hard as they can, each small enough that nothing it
// makes the converter allocate or write can be justified by its size.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/nwa_fixtures.h"

namespace quenby::test {

// Work buffers may take a fixed allowance plus a bounded multiple of the input; no stream codes
// more than 256 samples (512 bytes) per byte; stored PCM is copied in pieces of a fixed size.
inline constexpr size_t kFixedAllowance = size_t{2} << 20;
inline constexpr size_t kBytesPerInputByte = 512;
inline constexpr int64_t kPiece = int64_t{1} << 20;

struct HostileCase {
  const char* name;
  Bytes stream;
};

std::vector<HostileCase> HostileStreams();

}  // namespace quenby::test
