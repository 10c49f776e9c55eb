#pragma once
// Reading the PCM WAV files that pack turns back into NWA streams: RIFF/WAVE with a format chunk
// of PCM (or WAVE_FORMAT_EXTENSIBLE whose sub-format is PCM), 8- or 16-bit samples, one or two
// channels, any rate. Other chunks (LIST, fact, cue, ...) before or after the data are skipped;
// every chunk's size is checked against the file before it is trusted.

#include <cstddef>
#include <cstdint>
#include <string>

#include "nwa/stream_encoder.h"
#include "platform/failure.h"
#include "platform/file.h"

namespace quenby {

struct WavFormat {
  int16_t channels = 0;
  int16_t bitsPerSample = 0;
  uint32_t sampleRate = 0;

  bool operator==(const WavFormat&) const = default;
};

// Where the samples of a WAV file lie.
struct WavLayout {
  WavFormat format;
  uint64_t dataOffset = 0;  // of the data chunk's first sample byte in the file
  uint64_t dataSize = 0;    // bytes of samples: a whole number of frames
};

// Parses the image of a WAV file. kHeader: not a RIFF/WAVE file, a chunk that runs past the end
// of the file, no format or data chunk, or fields that contradict each other; kUnsupported: a
// format the NWA format cannot hold (24-bit, float, more than two channels, another sub-format);
// kBlock: the data chunk is cut short. The path is left empty.
Failure ParseWav(const uint8_t* bytes, size_t size, WavLayout& layout);

// A WAV file opened for its samples, which are read front to back in pieces of the caller's
// choosing: the whole file is never held. Opening walks the chunks by their headers (reading the
// fmt chunk and nothing else), so a file is judged, as ParseWav judges its image, before a
// sample is read.
class WavReader : public NwaPcmSource {
 public:
  // ParseWav's failures, naming the file; kNotRegularFile for a folder, kInputUnreadable for a
  // file that cannot be opened or read.
  Failure Open(const std::string& path);
  const WavLayout& layout() const { return m_layout; }
  const WavFormat& format() const { return m_layout.format; }
  uint64_t PcmSize() const { return m_layout.dataSize; }
  const std::string& path() const { return m_path; }

  // The next `size` bytes of samples, at most as many as are left. kInputUnreadable when the
  // file cannot be read, or ends early (it was cut while it was read).
  Failure Read(uint8_t* data, size_t size) override;
  // Back to the first sample.
  Failure Rewind();

 private:
  Failure ReadFault(const char* what);

  File m_file;
  std::string m_path;
  WavLayout m_layout;
  uint64_t m_left = 0;  // sample bytes not yet read
};

// "44100 Hz, 16-bit, stereo", for the reasons that compare formats.
std::string DescribeFormat(const WavFormat& format);

}  // namespace quenby
