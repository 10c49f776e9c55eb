#pragma once
// The files pack takes samples from: WAV files, and FLAC files where the build has libFLAC,
// told apart by their extension. Both give the same WavFile: a FLAC file packs exactly as the
// WAV file of the same samples.

#include <string>
#include <string_view>

#include "pack/wav_reader.h"
#include "platform/failure.h"

namespace quenby {

// Whether the name ends in ".flac" (in any case).
bool IsFlacName(std::string_view name);
// ReadWavFile, or for a .flac file ReadFlacFile; kUnsupported for a .flac file in a build
// without libFLAC.
Failure ReadSoundFile(const std::string& path, WavFile& wav);

}  // namespace quenby
