#pragma once
// How the command-line converter tunes NWA conversions; the Windows program never changes either
// setting.
//
// Threads: how many threads one conversion may decode its blocks on. The default, 1, is the plain
// block loop: one block read, decoded and written after the other on the caller's thread. The
// command line raises it when it has processors to spare.
//
// Batched writes: whether the plain block loop may gather the samples of several blocks, up to
// 256 KiB, into one write. Off by default, so the samples of each block are written before the
// next block is read, and a write that fails takes nothing but its own block with it. The page
// cache takes large writes at nearly twice the speed of one 32 KiB write per block, so the command
// line turns it on (its threaded loop writes whole batches anyway).

namespace quenby {

// Values below 1 count as 1. Set it before conversions start, not while one runs.
void SetConversionThreads(int threads);
int ConversionThreads();

// Set it before conversions start, not while one runs.
void SetBatchedWrites(bool on);
bool BatchedWrites();

}  // namespace quenby
