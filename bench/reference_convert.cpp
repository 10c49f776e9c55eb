// NWA file to WAV file through the reference decoder, written independently of the real block
// loop so that the two conversions can be compared file by file. The whole input is read into
// memory; only well-formed streams are expected. Usage: quenby_reference_convert <in.nwa> <out.wav>

#include <cstdio>
#include <vector>

#include "bench/reference_decoder.h"
#include "nwa/bytes.h"
#include "nwa/nwa_header.h"
#include "nwa/wav_header.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool ReadAll(const char* path, Bytes& bytes) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t piece[1 << 16];
  size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, f)) > 0)
    bytes.insert(bytes.end(), piece, piece + got);
  return std::fclose(f) == 0;
}

// Builds the whole WAV image in memory, header first. On false, `wav` may already hold the header
// and some blocks, so the caller must discard it.
bool Convert(const Bytes& in, Bytes& wav) {
  using namespace quenby;
  if (in.size() < static_cast<size_t>(kNwaHeaderSize)) return false;
  const NwaHeader h = ParseNwaHeader(in.data());
  if (!CheckNwaHeader(h)) return false;
  const WavHeader header = BuildWavHeader(h);
  wav.assign(header.bytes.begin(), header.bytes.end());
  // A negative level means plain PCM: the samples follow the header directly, with no offset
  // table, and are copied unchanged.
  if (h.compressionLevel < 0) {
    if (h.dataSize < 0 || in.size() - kNwaHeaderSize < static_cast<size_t>(h.dataSize))
      return false;
    wav.insert(wav.end(), in.begin() + kNwaHeaderSize, in.begin() + kNwaHeaderSize + h.dataSize);
    return true;
  }
  if (h.blockCount < 0 || h.blockSamples < 0 || h.lastBlockSamples < 0) return false;
  const size_t tableEnd = kNwaHeaderSize + 4 * static_cast<size_t>(h.blockCount);
  if (tableEnd > in.size()) return false;
  const int width = h.bitsPerSample == 8 ? 1 : 2;
  Bytes out;
  size_t at = tableEnd;
  for (int32_t i = 0; i < h.blockCount; ++i) {
    const bool last = i + 1 == h.blockCount;
    // Offsets serve only to get block lengths: 100 followed by 150 means 50 bytes. The read
    // position is `at`, which starts after the table and assumes the blocks are packed in order.
    const int64_t begin = LoadI32(&in[kNwaHeaderSize + 4 * i]);
    const int64_t end = last ? h.streamSize : LoadI32(&in[kNwaHeaderSize + 4 * (i + 1)]);
    // This check keeps `at` from passing the end of the input, so the unsigned subtraction cannot
    // wrap in a later round.
    if (end < begin || static_cast<size_t>(end - begin) > in.size() - at) return false;
    const int32_t n = last ? h.lastBlockSamples : h.blockSamples;
    // The 256 spare samples absorb a run that crosses the block end: a run field of 255 met at
    // sample n - 1 writes 256 samples, up to index n + 254. Only the first n are kept below.
    out.assign((static_cast<size_t>(n) + 256) * width, 0);
    if (width == 1) {
      ReferenceDecodeNwaBlock8(out.data(), &in[at], static_cast<size_t>(end - begin), h, n);
    } else {
      ReferenceDecodeNwaBlock16(out.data(), &in[at], static_cast<size_t>(end - begin), h, n);
    }
    wav.insert(wav.end(), out.begin(), out.begin() + static_cast<size_t>(n) * width);
    at += static_cast<size_t>(end - begin);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <in.nwa> <out.wav>\n", argv[0]);
    return 2;
  }
  Bytes in;
  Bytes wav;
  if (!ReadAll(argv[1], in) || !Convert(in, wav)) {
    std::fprintf(stderr, "%s: cannot convert %s\n", argv[0], argv[1]);
    return 1;
  }
  // The output is opened only after the conversion succeeded, so a rejected input leaves an
  // existing file untouched.
  FILE* f = std::fopen(argv[2], "wb");
  const bool ok = f && std::fwrite(wav.data(), 1, wav.size(), f) == wav.size();
  if (!f || std::fclose(f) != 0 || !ok) return 1;
  return 0;
}
