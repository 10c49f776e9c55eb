#pragma once
// `quenby test INPUT...`: every NWA stream decoded, every NWK entry decoded, every OVK entry's
// Ogg pages checked, and nothing written (the samples go to the null device). Like `flac -t`:
// the damage of each input that fails is named on `err`, and -v names each input that passes.
// Under -j the inputs are tested side by side, reported in the order given.

#include <cstdio>

#include "cli/options.h"

namespace quenby::cli {

// 0 when every input passed, 1 when one failed (or is missing, or is no sound file), 130 when
// interrupted.
int RunTest(const CliOptions& options, std::FILE* out, std::FILE* err);

}  // namespace quenby::cli
