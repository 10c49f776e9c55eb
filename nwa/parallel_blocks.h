#pragma once
// The block loop of a compressed stream with the decoding spread over several threads. Reads,
// checks and failures are those of the plain loop, in the same order, and the output holds the
// very same bytes: blocks are read one by one on a reading thread, decoded side by side on worker
// threads, and written in order, several at a time, on the caller's thread.
//
// A block is decoded on its own, from its own bytes only. The plain loop instead decodes each
// block in the one in-region, where the bytes behind the block are those earlier blocks left
// there; the two agree whenever the block's codes end within its own length. A block whose codes
// run past its end is decoded again, on the caller's thread, in an in-region that holds exactly
// what the plain loop's would hold at that point.

#include <cstdint>

#include "nwa/nwa_header.h"

namespace quenby {

class File;

// What the plain loop has worked out about the stream before its first block.
struct BlockLoopLimits {
  int64_t blockCount = 0;
  int64_t width = 0;            // bytes per sample, 1 or 2
  int64_t nominalIn = 0;        // longest block length the stream may have
  int64_t inRegion = 0;         // longest block length that can be read
  int64_t inBytes = 0;          // size of the in-region, padding included
  int64_t outBytes = 0;         // size of the out-region, room for a run's overhang included
  int64_t maxOutSamples = 0;    // most samples a block may ask for
  int64_t maxTotalSamples = 0;  // most samples all blocks together may ask for; -1: no bound
  int64_t spareBudget = 0;      // bytes the stream's buffers may still take
  int64_t outputAt = 0;         // bytes already in the output
  int64_t inputAt = 0;          // bytes already read from the input
};

enum class ParallelBlocksResult {
  kNotStarted,  // nothing was read or written (too few blocks, no threads, no memory)
  kSucceeded,
  kFailed,
};

// `table` holds the stream's limits.blockCount offsets; `input` is positioned behind them.
ParallelBlocksResult DecodeNwaBlocksInParallel(File& output, File& input, const NwaHeader& header,
                                              const uint8_t* table, const BlockLoopLimits& limits,
                                              int threads);

}  // namespace quenby
