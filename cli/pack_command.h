#pragma once
// `quenby pack`: the verb's command line turned into a pack of WAV files or of one folder, its
// progress, the outputs it names with -v and the failures it reports.

#include "cli/options.h"

namespace quenby::cli {

// The exit status: kExitOk, kExitFailed (some input failed, each named on stderr), kExitUsage
// (inputs and -o that do not go together; nothing written), kExitInterrupted.
int RunPack(const CliOptions& options);

}  // namespace quenby::cli
