#pragma once
// NWA file to WAV file (or FLAC file).

#include "nwa/conversion_options.h"
#include "nwa/nwa_header.h"
#include "nwa/output_tags.h"
#include "platform/failure.h"

namespace quenby {

class File;
class SampleSink;

// Converts the NWA file at inputPath into a WAV file at outputPath (output first). True when
// every read and write succeeded. The output is created only after the header check passed and
// is never deleted here: after a failure it may hold nothing, the header, or part of the data.
bool ConvertNwaToWav(const char* outputPath, const char* inputPath);
// The same conversion with the reason of a failure (kind, the file concerned, where in the
// stream) and the machine use the options allow.
Failure ConvertNwaFile(const char* outputPath, const char* inputPath,
                       const ConversionOptions& options);
// The same, the output in options.format; a FLAC file carries `tags` as its Vorbis comments.
Failure ConvertNwaFile(const char* outputPath, const char* inputPath,
                       const ConversionOptions& options, const OutputTags& tags);

// The block loop of a compressed stream: input positioned just behind the NWA header, output
// just behind the WAV header. `inputSize` is the input file's size (or -1 when unknown); it
// bounds what any header field can make the loop allocate.
bool DecodeNwaBlocks(File& output, File& input, const NwaHeader& header, int64_t inputSize);
// The block loop with the reason of a failure; its path is left empty for the caller to fill.
Failure DecodeNwaStream(SampleSink& output, File& input, const NwaHeader& header, int64_t inputSize,
                        const ConversionOptions& options);

}  // namespace quenby
