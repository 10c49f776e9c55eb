#pragma once
// One WAV file's samples as an NWA stream: the format pack writes (from the options or from an
// original stream that --like names), and the encoder run on the samples.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nwa/encoder.h"
#include "nwa/encoder_target.h"
#include "nwa/nwa_header.h"
#include "pack/wav_reader.h"
#include "platform/failure.h"

namespace quenby {

// How pack encodes; the channels, width and rate come from the WAV file.
struct NwaPackFormat {
  int32_t level = 2;  // -1 stores the PCM, 0..5 compress
  bool runLength = true;
  uint32_t blockFrames = 8192;    // frames in every block but the last
  std::optional<int32_t> effort;  // the encoder's search effort; empty: its default
  // The header's last four bytes, which no decoder reads: an original's, kept by --like.
  uint32_t headerTail = 0;
  // --quality, --size, --ratio: a target in place of the level (which the target keeps when
  // `target.fixedLevel`, as -l asks). `ratio` above 0 sets the size to the PCM's over it.
  NwaTarget target;
  double ratio = 0;
  bool sizeLikeOriginal = false;  // --size like: each stream at most its original's size
};

// The format the original stream was written in, and the WAV format a replacement must have.
// kHeader when the header fails the format's own check, kUnsupported when its block size is not
// one pack can write again (not a whole number of frames).
Failure FormatOfOriginal(const NwaHeader& original, NwaPackFormat& format, WavFormat& wavFormat);
// kUnsupported when the WAV's channels, width or rate differ from the original's.
Failure CheckSameFormat(const WavFormat& wav, const WavFormat& original);

// Encodes the WAV's samples. kTooLarge for more PCM than a stream holds (or memory allows),
// kUnsupported for what the encoder refuses. The path is left empty.
// With a target, `chosen` (when given) receives what was chosen and measured.
Failure EncodeWavAsNwa(const WavFile& wav, const NwaPackFormat& format,
                       std::vector<uint8_t>& stream, NwaTargetResult* chosen = nullptr);

}  // namespace quenby
