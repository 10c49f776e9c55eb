#pragma once
// An NWA stream in memory decoded by the converter itself, through a pair of temporary files:
// what `convert` makes of it is what --like compares a WAV file with.

#include <cstddef>
#include <cstdint>

#include "pack/wav_reader.h"
#include "platform/failure.h"

namespace quenby {

// Whether `wav`'s samples are those of the WAV file ConvertNwaFile makes of `stream` (and of its
// format), compared piece by piece; `wav` is then back at its first sample. Failures are the
// conversion's (the stream's own, with an empty path), kTemporaryFile, or the reading of `wav`.
Failure DecodesTo(const uint8_t* stream, size_t size, WavReader& wav, bool& same);

}  // namespace quenby
