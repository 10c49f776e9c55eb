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

// The samples of a FLAC file, as a WAV file's data chunk holds them.
struct FlacSamples {
  WavFormat format;
  std::vector<uint8_t> pcm;
};

// Decodes the image of a FLAC file.
// kHeader: not a FLAC stream, or its metadata is damaged or missing; kUnsupported: more than 16
// bits or more than two channels, which an NWA stream cannot hold; kBlock: a damaged frame, a
// stream cut short of the samples its STREAMINFO counts, or samples whose MD5 is not the one it
// records; kTooLarge: more samples than a stream holds. Every reason says where (the byte of the
// file, the sample reached). The path is left empty.
Failure DecodeFlac(const uint8_t* bytes, size_t size, FlacSamples& samples);
// Reads and decodes the file at `path`; failures name it.
Failure ReadFlacFile(const std::string& path, FlacSamples& samples);

}  // namespace quenby
