#pragma once
// `quenby info INPUT...`: what each input holds, read from its headers and index alone; nothing
// is decoded and nothing is written. Aligned text on `out`, or with --json one object a line.

#include <cstdio>

#include "cli/options.h"

namespace quenby::cli {

// The exit status: 0 when every input was described, 1 when one could not be read or is no NWA
// stream, NWK or OVK archive (its reason on `err`).
int RunInfo(const CliOptions& options, std::FILE* out, std::FILE* err);

}  // namespace quenby::cli
