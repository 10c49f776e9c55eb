/*
 * Converts between two open files in strict order: read the header, check it, then hand over to
 * WriteConvertedStream.
 */
#include "nwa/stream_convert.h"

#include <string>

#include "nwa/read_header.h"
#include "nwa/sample_output.h"
#include "nwa/stream_plan.h"
#include "platform/file.h"

namespace quenby {

Failure ConvertNwaStream(File& output, File& input, int64_t inputSize,
                         const ConversionOptions& options, NwaHeader* headerOut,
                         const OutputTags& tags) {
  NwaHeader header;
  if (Failure f = ReadNwaHeader(input, inputSize, header)) return f;
  // Handed out before the check, so the caller has the fields of a refused header too.
  if (headerOut != nullptr) *headerOut = header;
  if (Failure f = CheckConvertibleHeader(header)) return f;
  return WriteConvertedStream(output, input, header, inputSize, options, tags);
}

}  // namespace quenby
