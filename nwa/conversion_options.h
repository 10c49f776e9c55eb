#pragma once
// How one NWA conversion may use the machine, and what it leaves after a failure. The defaults are
// the plain block loop on the caller's thread, each block's samples written before the next block
// is read: what the Windows program always uses. The command line raises both when it has
// processors to spare.

#include "platform/staged_file.h"

namespace quenby {

// What a stream becomes: a WAV file, or a FLAC file of the same samples (only in builds with
// libFLAC, QUENBY_HAVE_FLAC; elsewhere FLAC is refused before anything is written).
enum class OutputFormat { kWav, kFlac };

struct ConversionOptions {
  // Threads one stream's blocks may be decoded on; values below 2 mean the plain block loop.
  int threads = 1;
  // Whether the plain block loop may gather the samples of several blocks, up to 256 KiB, into
  // one write. The page cache takes large writes at nearly twice the speed of one 32 KiB write
  // per block; off, a write that fails takes nothing but its own block with it.
  bool batchedWrites = false;
  // Whether a failed conversion still puts what it wrote at the output path (the header, part of
  // the samples), as the entries of an archive keep it. Off, the file that was there before is
  // left as it was, and nothing of the failed conversion shows under the final name at any time.
  bool keepFailedOutput = true;
  // When an output that replaces a file is committed, the old file is removed: at once, or on a
  // thread of its own that the batch waits for at its end (platform/background_removal.h).
  ReplacedFile replacedFiles = ReplacedFile::kRemoveNow;
  OutputFormat format = OutputFormat::kWav;
  // libFLAC's compression level, 0 to 8, as the flac tool's -0 ... -8.
  int flacLevel = 5;
};

}  // namespace quenby
