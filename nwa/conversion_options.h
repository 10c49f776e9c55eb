#pragma once
// How one NWA conversion may use the machine. The defaults are the plain block loop on the
// caller's thread, each block's samples written before the next block is read: what the Windows
// program always uses. The command line raises both when it has processors to spare.

namespace quenby {

struct ConversionOptions {
  // Threads one stream's blocks may be decoded on; values below 2 mean the plain block loop.
  int threads = 1;
  // Whether the plain block loop may gather the samples of several blocks, up to 256 KiB, into
  // one write. The page cache takes large writes at nearly twice the speed of one 32 KiB write
  // per block; off, a write that fails takes nothing but its own block with it.
  bool batchedWrites = false;
};

}  // namespace quenby
