#pragma once
// Reading the FLAC files that pack takes in place of WAV files, through libFLAC's decoder: the
// samples come out as the WAV file of the same samples holds them (8-bit unsigned, 16-bit
// signed little-endian, channels interleaved), so every later step is the WAV path's. Only in
// builds with libFLAC (QUENBY_HAVE_FLAC).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/wav_reader.h"
#include "platform/failure.h"

namespace quenby {

// Where the samples go as they are decoded, a frame at a time (at most 65535 samples of each
// channel), so that a stream of any length is decoded in the memory of one frame.
class FlacPcmSink {
 public:
  virtual ~FlacPcmSink() = default;
  // Once, after the metadata and before the first sample: the format (8- or 16-bit, mono or
  // stereo), and the bytes of samples STREAMINFO counts (0: it does not say), which the frames
  // may yet contradict. A failure ends the decoding and is handed back as it is.
  virtual Failure Begin(const WavFormat& format, uint64_t pcmBytes) = 0;
  // The next piece of samples, a whole number of frames. A failure ends the decoding and is
  // handed back, where it happened added to its reason.
  virtual Failure Write(const uint8_t* data, size_t size) = 0;
};

// The samples of a FLAC file, as a WAV file's data chunk holds them.
struct FlacSamples {
  WavFormat format;
  std::vector<uint8_t> pcm;
};

// Decodes the image of a FLAC file, every sample into memory.
// kHeader: not a FLAC stream, or its metadata is damaged or missing; kUnsupported: more than 16
// bits or more than two channels, which an NWA stream cannot hold; kBlock: a damaged frame, a
// stream cut short of the samples its STREAMINFO counts, or samples whose MD5 is not the one it
// records; kTooLarge: more samples than a stream holds. Every reason says where (the byte of the
// file, the sample reached). The path is left empty.
Failure DecodeFlac(const uint8_t* bytes, size_t size, FlacSamples& samples);
// Decodes the file at `path` into `sink`, the file read in libFLAC's pieces: DecodeFlac's
// failures, and kInputUnreadable or kNotRegularFile as for a WAV file; failures name `path`.
// The sink has taken samples before a failure found later (a frame further on, the MD5
// signature, which is known only at the end): only a success says the samples are the file's.
Failure DecodeFlacFile(const std::string& path, FlacPcmSink& sink);

}  // namespace quenby
