#pragma once
// A stream made to a target rather than to a level: a segmental SNR to reach at the fewest bytes,
// or a size to stay within at the best segmental SNR. The level and a price per bit (relative to
// each block's own error, so quiet blocks keep their share) are chosen on a sample of the blocks,
// then the whole stream is encoded, checked, and encoded again with the price moved if it missed.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nwa/encoder.h"
#include "nwa/signal_quality.h"
#include "platform/failure.h"

namespace quenby {

struct NwaTarget {
  enum class Kind { kNone, kQuality, kSize };
  Kind kind = Kind::kNone;
  double quality = 0;       // kQuality: the segmental SNR to reach, in dB
  int64_t bytes = 0;        // kSize: the largest stream, its header and offset table counted
  bool fixedLevel = false;  // keep the options' level; otherwise any of 0 to 5
};

struct NwaTargetResult {
  int32_t level = 0;
  int32_t relativePrice = -1;  // as NwaEncodeOptions::relativePrice
  int64_t bytes = 0;
  SignalQuality quality;
};

// Encodes `pcm` (as EncodeNwa takes it; the options give the format, the run lengths, the block
// size, the effort and, with fixedLevel, the level) to the target. kUnsupported with the reason
// and the nearest figure reachable when no level and price meet it; the stream is then empty.
Failure EncodeNwaToTarget(const uint8_t* pcm, size_t pcmBytes, const NwaEncodeOptions& options,
                          const NwaTarget& target, std::vector<uint8_t>& stream,
                          NwaTargetResult& result);

// The fewest bytes any stream of `samples` samples can take in this format: the header, the
// offset table, each block's initial values and, in each block, the fewest bits its samples can
// be coded in (runs of 256 with run lengths, one 3-bit repeat a sample without).
int64_t SmallestNwaStream(int64_t samples, const NwaEncodeOptions& options);

}  // namespace quenby
