#pragma once
// The files pack takes samples from: WAV files, and FLAC files where the build has libFLAC,
// told apart by their extension. A FLAC file is decoded, a frame at a time, into a temporary WAV
// file of the same samples, which is then read as any WAV file: it packs exactly as that WAV file
// would.

#include <string>
#include <string_view>

#include "pack/scratch_file.h"
#include "pack/wav_reader.h"
#include "platform/failure.h"

namespace quenby {

// Whether the name ends in ".flac" (in any case).
bool IsFlacName(std::string_view name);

class SoundFile {
 public:
  // WavReader::Open's failures for a WAV file; for a .flac file the decoder's (pack/flac_reader.h),
  // a temporary file's, or kUnsupported in a build without libFLAC. Failures name `path`.
  Failure Open(const std::string& path);
  WavReader& reader() { return m_reader; }

 private:
  ScratchFile m_scratch;  // a FLAC file's samples as WAV; outlives the reader of it
  WavReader m_reader;
};

}  // namespace quenby
