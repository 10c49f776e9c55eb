#pragma once
// Reading the PCM WAV files that pack turns back into NWA streams: RIFF/WAVE with a format chunk
// of PCM (or WAVE_FORMAT_EXTENSIBLE whose sub-format is PCM), 8- or 16-bit samples, one or two
// channels, any rate. Other chunks (LIST, fact, cue, ...) before or after the data are skipped;
// every chunk's size is checked against the file before it is trusted.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/failure.h"

namespace quenby {

struct WavFormat {
  int16_t channels = 0;
  int16_t bitsPerSample = 0;
  uint32_t sampleRate = 0;

  bool operator==(const WavFormat&) const = default;
};

// Where the samples of a WAV file image lie.
struct WavLayout {
  WavFormat format;
  size_t dataOffset = 0;  // of the data chunk's first sample byte in the image
  size_t dataSize = 0;    // bytes of samples: a whole number of frames
};

// A whole WAV file in memory, its samples a part of it.
struct WavFile {
  std::vector<uint8_t> bytes;
  WavLayout layout;

  const uint8_t* Pcm() const { return bytes.data() + layout.dataOffset; }
  size_t PcmSize() const { return layout.dataSize; }
};

// Parses the image of a WAV file. kHeader: not a RIFF/WAVE file, a chunk that runs past the end
// of the file, no format or data chunk, or fields that contradict each other; kUnsupported: a
// format the NWA format cannot hold (24-bit, float, more than two channels, another sub-format);
// kBlock: the data chunk is cut short. The path is left empty.
Failure ParseWav(const uint8_t* bytes, size_t size, WavLayout& layout);
// Reads and parses the file at `path`; failures name it.
Failure ReadWavFile(const std::string& path, WavFile& wav);

// "44100 Hz, 16-bit, stereo", for the reasons that compare formats.
std::string DescribeFormat(const WavFormat& format);

}  // namespace quenby
