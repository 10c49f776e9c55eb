#pragma once
// NWA stream to WAV (or FLAC) stream between two files that are open already: standard input to
// standard output, an archive's entry to a sink that only counts. Nothing is opened, staged or
// renamed here, and neither file is closed.

#include <cstdint>

#include "nwa/conversion_options.h"
#include "nwa/nwa_header.h"
#include "nwa/output_tags.h"
#include "platform/failure.h"

namespace quenby {

class File;

// Reads the NWA header from the input's current position, checks it as ConvertNwaFile does, and
// only then writes the WAV header built from it (so its sizes are the header's: a reader of a
// pipe gets the final sizes up front) followed by the samples. `inputSize` is the input's size
// in bytes when known, -1 for a pipe: it bounds what the header fields can make the conversion
// allocate. Nothing is written when the header is short or refused. The failure's path is left
// empty for the caller, who knows what to call the two files; `header`, when given, receives the
// header once it has been read.
Failure ConvertNwaStream(File& output, File& input, int64_t inputSize,
                         const ConversionOptions& options, NwaHeader* header = nullptr,
                         const OutputTags& tags = {});

}  // namespace quenby
