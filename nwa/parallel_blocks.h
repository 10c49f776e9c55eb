#pragma once
// The block loop of a compressed stream with the decoding spread over several threads. Reads,
// checks and failures (with their reasons, from the same StreamPlan) are those of the plain loop,
// in the same order, and the output holds the very same bytes: blocks are read one by one on a
// reading thread, decoded side by side on worker threads, and written in order, several at a
// time, on the caller's thread.
//
// A block is decoded on its own, from its own bytes only. The plain loop instead decodes each
// block in the one in-region, where the bytes behind the block are those earlier blocks left
// there; the two agree whenever the block's codes end within its own length. A block whose codes
// run past its end is decoded again, on the caller's thread, in an in-region that holds exactly
// what the plain loop's would hold at that point.

#include "platform/failure.h"

namespace quenby {

class File;
class SampleSink;
class StreamPlan;

// Decodes the blocks of `plan` (whose offset table has been read; `input` is positioned behind
// it) on up to `threads` threads. False, having read and written nothing, when the threaded
// loop cannot run here (too few blocks, no threads, not enough memory); the plain loop then
// does the work. Otherwise true, with the loop's result, the plain loop's, in `result`.
bool DecodeNwaBlocksInParallel(SampleSink& output, File& input, const StreamPlan& plan, int threads,
                               Failure& result);

}  // namespace quenby
