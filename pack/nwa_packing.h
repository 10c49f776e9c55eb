#pragma once
// One WAV file's samples as an NWA stream: the format pack writes (from the options or from an
// original stream that --like names), and the encoder run on the samples as they are read.

#include <cstdint>
#include <optional>
#include <string>

#include "nwa/encoder.h"
#include "nwa/encoder_target.h"
#include "nwa/nwa_header.h"
#include "nwa/stream_encoder.h"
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

// The encoder's options for the WAV's samples in `format`, judged from the WAV's header alone:
// kTooLarge for more samples than a stream holds (its sizes are signed 32-bit counts),
// kUnsupported for a block size the format cannot hold. The path is left empty.
Failure PackOptionsFor(const WavLayout& wav, const NwaPackFormat& format,
                       NwaEncodeOptions& options);

// Encodes the WAV's samples, read block by block, into `sink` as it goes: PackOptionsFor's
// failures, then the encoder's (kTooLarge for a stream that grows past what it can hold), the
// reader's and the sink's. The encoder's own failures leave the path empty.
// With a size or quality target (format.target, format.ratio) the samples are read whole, the
// stream chosen is written at the end, and `chosen` (when given) receives what was chosen.
Failure EncodeWavAsNwa(WavReader& wav, const NwaPackFormat& format, NwaStreamSink& sink,
                       NwaTargetResult* chosen = nullptr);

}  // namespace quenby
