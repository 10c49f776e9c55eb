#pragma once
// An NWA stream in memory decoded by the converter itself, through a pair of temporary files:
// what `convert` makes of it is what --like compares a WAV file with.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/wav_reader.h"
#include "platform/failure.h"

namespace quenby {

// The WAV file ConvertNwaFile makes of `stream`, parsed. Failures are the conversion's (the
// stream's own, with an empty path) or kTemporaryFile.
Failure DecodeNwaImage(const uint8_t* stream, size_t size, WavFile& wav);

}  // namespace quenby
