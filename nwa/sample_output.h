#pragma once
// A checked stream's output in the format the options ask for: the WAV header and data chunk,
// or a FLAC stream of the same samples. Shared by the conversion of a file and of an open
// stream.

#include <cstdint>

#include "nwa/conversion_options.h"
#include "nwa/nwa_header.h"
#include "nwa/output_tags.h"
#include "platform/failure.h"

namespace quenby {

class File;

// Whether this build can make the format at all: FLAC is refused (kUnsupported) where it was
// built without libFLAC.
bool OutputFormatAvailable(OutputFormat format);
// Whether a stream of this (already checked) header can be written in the options' format;
// called before the output exists. The path is left empty.
Failure CheckOutputFormat(const NwaHeader& header, const ConversionOptions& options);
// Writes the output's header, then the samples decoded from `input` (positioned just behind the
// NWA header). The failure's path is left empty.
Failure WriteConvertedStream(File& output, File& input, const NwaHeader& header, int64_t inputSize,
                             const ConversionOptions& options, const OutputTags& tags);

}  // namespace quenby
