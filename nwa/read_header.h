#pragma once
// The first 44 bytes of an NWA stream, read from an open file: the one place that tells a stream
// shorter than its header (a format fault) from a read that failed (an I/O fault).

#include <cstdint>

#include "nwa/nwa_header.h"
#include "platform/failure.h"

namespace quenby {

class ByteSource;
class File;

// Reads and parses the header at the file's position. `inputSize` is the file's size, or -1 for
// a stream of unknown length (a pipe). The failure's path is left empty for the caller.
Failure ReadNwaHeader(File& input, int64_t inputSize, NwaHeader& header);
// The same from the first 44 bytes of a source, whose size is the input's size.
Failure ReadNwaHeader(ByteSource& input, NwaHeader& header);

}  // namespace quenby
