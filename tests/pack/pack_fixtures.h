#pragma once
// Test data for pack: WAV files put together chunk by chunk, Ogg pages with their CRC, and the
// decoder's view of an NWA stream (what `convert` makes of it).

#include <cstdint>
#include <string>
#include <vector>

#include "nwa/encoder.h"
#include "tests/support/nwa_fixtures.h"

namespace quenby::test {

struct Chunk {
  std::string tag;  // four characters
  Bytes body;       // padded to an even length when the file is built
  // The size field as written; -1: the body's size. A lie makes a chunk that runs past the end.
  int64_t sizeField = -1;
};

// "RIFF", its size, "WAVE", then the chunks, each with its pad byte.
Bytes RiffWave(const std::vector<Chunk>& chunks);
// A fmt chunk body: PCM (tag 1) or any other tag.
Bytes FmtBody(int channels, int bits, uint32_t rate, uint16_t tag = 1);
// A WAVE_FORMAT_EXTENSIBLE fmt chunk body whose sub-format GUID starts with `subFormat`.
Bytes ExtensibleFmtBody(int channels, int bits, uint32_t rate, uint16_t subFormat);
// The plain 44-byte WAV file of `pcm`.
Bytes WavOf(const PcmFormat& format, const Bytes& pcm);

// One Ogg page with a right CRC (computed here bit by bit, apart from the code under test).
Bytes OggPage(uint8_t headerType, uint64_t granule, uint32_t serial, uint32_t sequence,
              const Bytes& body);
uint32_t BitwiseOggCrc(const Bytes& page);

// The PCM that ConvertNwaFile makes of `stream` (empty and a test failure when it fails).
Bytes DecodedPcm(const Bytes& stream);
// The stream the encoder makes of `pcm` and the reconstruction it reports: what it modelled a
// decoder would make of the stream.
void EncoderReconstruction(const Bytes& pcm, const NwaEncodeOptions& options, Bytes& stream,
                           Bytes& reconstruction);

// Little-endian fields of a byte image.
uint32_t U32At(const Bytes& bytes, size_t at);

}  // namespace quenby::test
