#pragma once
// The copy of a stored (level -1) stream's PCM bytes, shared by the conversion of a file and of
// an open stream.

#include <cstdint>

#include "platform/failure.h"

namespace quenby {

class File;
class SampleSink;

// Copies `dataSize` PCM bytes from the input (positioned just behind the NWA header) to the
// output. A stream that ends early is reported (kBlock) and its data chunk filled up with zeros,
// but no further than a bound set by `inputSize` (-1: unknown, no zeros at all). The failure's
// path is left empty.
Failure CopyStoredPcm(SampleSink& output, File& input, int32_t dataSize, int64_t inputSize);
// The reason of a stored stream that ends before its `dataSize` bytes (kBlock).
Failure StoredPcmCutShort(int32_t dataSize, int64_t inputSize);

}  // namespace quenby
