#pragma once
// `quenby -c INPUT.nwa` and `quenby -`: the WAV of one NWA stream on standard output, read from
// a file or from standard input. The WAV header comes first with the NWA header's sizes, so a
// reader of the pipe knows the final sizes before the first sample.

#include <cstdio>

#include "cli/options.h"

namespace quenby::cli {

// Refused with exit 2 before anything is written: standard output is a terminal, the INPUT is
// an archive, a folder or a file that is no .nwa file. Exit 1 when the stream cannot be read or
// converted (the reason on `err`).
int RunToStdout(const CliOptions& options, std::FILE* err);

}  // namespace quenby::cli
