/*
 * Builds WAV files and Ogg pages byte by byte, and runs the NWA encoder and converter in process
 * to give expected results. The builders append little-endian fields to a buffer and take sizes
 * from the finished parts, so a test can make a valid file or give a chunk a false size. The Ogg
 * checksum is worked out bit by bit, apart from the code under test. Helpers that fail record a
 * test failure and return, so the calling test runs on.
 */
#include "tests/pack/pack_fixtures.h"

#include <gtest/gtest.h>

#include "nwa/convert.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {

namespace {

void Put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
// Low half first, which together with Put16 gives little-endian order.
void Put32(Bytes& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

Bytes RiffWave(const std::vector<Chunk>& chunks) {
  Bytes body;
  for (const Chunk& c : chunks) {
    body.insert(body.end(), c.tag.begin(), c.tag.end());
    // A negative sizeField means the true size; zero or more is written as it stands, so a test
    // can make a chunk that lies about its length.
    Put32(body, c.sizeField >= 0 ? static_cast<uint32_t>(c.sizeField)
                                 : static_cast<uint32_t>(c.body.size()));
    body.insert(body.end(), c.body.begin(), c.body.end());
    // RIFF chunks start at even offsets. The pad byte follows the real body and is not counted in
    // the chunk's own size.
    if (c.body.size() % 2 != 0) body.push_back(0);
  }
  Bytes out = {'R', 'I', 'F', 'F'};
  // The size covers the WAVE tag and the chunks but not the first 8 bytes. A 16-byte fmt and 8
  // bytes of data give 24 + 16 + 4 = 44 in a file of 52.
  Put32(out, static_cast<uint32_t>(body.size() + 4));
  out.insert(out.end(), {'W', 'A', 'V', 'E'});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes FmtBody(int channels, int bits, uint32_t rate, uint16_t tag) {
  Bytes b;
  // Bytes per frame: 2 channels of 16 bits give 4, and at 44100 Hz a byte rate of 176400.
  const uint32_t align = static_cast<uint32_t>(channels * bits / 8);
  Put16(b, tag);
  Put16(b, static_cast<uint32_t>(channels));
  Put32(b, rate);
  Put32(b, rate * align);
  Put16(b, align);
  Put16(b, static_cast<uint32_t>(bits));
  return b;
}

Bytes ExtensibleFmtBody(int channels, int bits, uint32_t rate, uint16_t subFormat) {
  Bytes b = FmtBody(channels, bits, rate, 0xFFFE);
  // What follows this field: 2 bytes of valid bits, 4 of mask and 16 of GUID.
  Put16(b, 22);                           // cbSize
  Put16(b, static_cast<uint32_t>(bits));  // valid bits
  Put32(b, channels == 1 ? 4u : 3u);      // channel mask
  Put16(b, subFormat);                    // the GUID: tag, then the common tail
  b.insert(b.end(),
           {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
  return b;
}

Bytes WavOf(const PcmFormat& f, const Bytes& pcm) {
  return RiffWave({{"fmt ", FmtBody(f.channels, f.bitsPerSample, f.sampleRate)}, {"data", pcm}});
}

uint32_t BitwiseOggCrc(const Bytes& page) {
  uint32_t crc = 0;
  for (size_t i = 0; i < page.size(); ++i) {
    // The CRC field counts as zero whatever it holds, so the result is the same before and after
    // the field is filled in.
    const uint8_t byte = (i >= 22 && i < 26) ? 0 : page[i];
    crc ^= uint32_t{byte} << 24;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

Bytes OggPage(uint8_t headerType, uint64_t granule, uint32_t serial, uint32_t sequence,
              const Bytes& body) {
  Bytes page = {'O', 'g', 'g', 'S', 0, headerType};
  Put32(page, static_cast<uint32_t>(granule));
  Put32(page, static_cast<uint32_t>(granule >> 32));
  Put32(page, serial);
  Put32(page, sequence);
  Put32(page, 0);  // CRC, filled in below
  Bytes lacing;
  size_t left = body.size();
  // A value below 255 ends the packet, so 600 bytes give 255, 255, 90 while 510 give 255, 255, 0,
  // and an empty body gives a single 0. The number of values has to fit one byte, which limits the
  // body to 65024 bytes.
  do {
    const size_t piece = left < 255 ? left : 255;
    lacing.push_back(static_cast<unsigned char>(piece));
    left -= piece;
    if (piece < 255) break;
  } while (true);
  page.push_back(static_cast<unsigned char>(lacing.size()));
  page.insert(page.end(), lacing.begin(), lacing.end());
  page.insert(page.end(), body.begin(), body.end());
  // Has to come last, since the checksum covers the lacing values and the body too.
  const uint32_t crc = BitwiseOggCrc(page);
  for (int i = 0; i < 4; ++i)
    page[22 + static_cast<size_t>(i)] = static_cast<unsigned char>(crc >> (8 * i));
  return page;
}

Bytes DecodedPcm(const Bytes& stream) {
  // The converter works on paths, so the stream takes a detour through files that live as long as
  // tmp.
  TempDir tmp;
  const std::string in = tmp / "s.nwa", out = tmp / "s.wav";
  if (!WriteFileBytes(in, stream)) {
    ADD_FAILURE() << "cannot write " << in;
    return {};
  }
  Failure why = ConvertNwaFile(out.c_str(), in.c_str(), ConversionOptions{});
  if (why) {
    ADD_FAILURE() << "the stream does not convert: " << why.Describe();
    return {};
  }
  return WavData(ReadFileBytes(out));
}

void EncoderReconstruction(const Bytes& pcm, const NwaEncodeOptions& options, Bytes& stream,
                           Bytes& reconstruction) {
  std::vector<uint8_t> s, r;
  // If the encoder refuses, stream and reconstruction keep what they held before.
  if (!EncodeNwa(pcm.data(), pcm.size(), options, s, &r)) {
    ADD_FAILURE() << "the encoder refuses the options";
    return;
  }
  stream.assign(s.begin(), s.end());
  reconstruction.assign(r.begin(), r.end());
}

uint32_t U32At(const Bytes& b, size_t at) {
  // Reports a short buffer as a test failure and gives 0, so a truncated file does not crash the
  // test run.
  if (at + 4 > b.size()) {
    ADD_FAILURE() << "reading past the end: " << at;
    return 0;
  }
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}

}  // namespace quenby::test
