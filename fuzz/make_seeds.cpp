// Writes the seed corpora of the fuzz targets: NWA streams of every width, channel count and
// level from our own encoder, the blocks inside them, NWK and OVK archives built around them,
// and batches mixing all three. Files from a samples folder, when one is given, join the seeds
// of their kind, cut to a size that keeps the fuzzers fast.
//
//   quenby_fuzz_seeds OUTDIR [SAMPLES]

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nwa/bytes.h"
#include "nwa/encoder.h"
#include "nwa/nwa_header.h"

using namespace quenby;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Applies to files read from the samples folder only; generated seeds are saved at whatever size
// they come out.
constexpr size_t kMaxSeed = 64 * 1024;

int g_written = 0;

// The folder must already exist, since an ofstream creates the file but not its directories; main
// makes all six before the first call. An older seed of the same name is replaced, while seeds of
// other names from an earlier run stay.
void Save(const fs::path& folder, const std::string& name, const Bytes& bytes) {
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ++g_written;
}

void PutU32(Bytes& b, uint32_t v) {
  uint8_t raw[4];
  StoreU32(raw, v);
  b.insert(b.end(), raw, raw + 4);
}

// A WAV file of `pcm`, with a LIST chunk before the fmt chunk and an odd one after the data
// when `chunks`.
Bytes MakeWav(int bits, int channels, uint32_t rate, const Bytes& pcm, bool chunks) {
  // The RIFF size counts everything after its own field, so the form type starts the body and is
  // part of body.size().
  Bytes body = {'W', 'A', 'V', 'E'};
  const auto chunk = [&body](const char* tag, const Bytes& content) {
    body.insert(body.end(), tag, tag + 4);
    PutU32(body, static_cast<uint32_t>(content.size()));
    body.insert(body.end(), content.begin(), content.end());
    // RIFF chunks start at even offsets. The pad byte is left out of the chunk's stated size: the
    // 3-byte cue chunk says 3 but takes 4 bytes after its header.
    if (content.size() % 2 != 0) body.push_back(0);
  };
  if (chunks) chunk("LIST", Bytes(10, 'i'));
  Bytes fmt;
  const uint32_t frameBytes = static_cast<uint32_t>(channels * bits / 8);
  // Each word packs two 16-bit fields, the low half first in the file: format tag 1 (PCM) with the
  // channel count here, frame size with bits per sample below. For 16-bit stereo the last word is
  // 4 | 16 << 16.
  PutU32(fmt, 1u | static_cast<uint32_t>(channels) << 16);
  PutU32(fmt, rate);
  PutU32(fmt, rate * frameBytes);
  PutU32(fmt, frameBytes | static_cast<uint32_t>(bits) << 16);
  chunk("fmt ", fmt);
  chunk("data", pcm);
  if (chunks) chunk("cue ", Bytes(3, 'c'));
  Bytes file = {'R', 'I', 'F', 'F'};
  PutU32(file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// A bit of everything the coder handles differently: a smooth wave, silence (runs), noise and
// full-scale jumps (escapes).
Bytes MakePcm(int bits, int channels, int frames, uint32_t seed) {
  Bytes pcm;
  uint32_t lcg = seed;
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      double v;
      // Splits the frames into quarters: with 300 frames, 0-74 are the wave, 75-149 silence,
      // 150-224 noise and 225-299 jumps. Since f stays below frames, part never reaches 4.
      const int part = (f * 4) / frames;
      if (part == 0) {
        v = std::sin((f + c * 7) * 0.11) * 0.6;
      } else if (part == 1) {
        v = 0.0;
      } else if (part == 2) {
        // Unsigned arithmetic wraps, so the same seed gives the same noise on every run. The state
        // advances once per sample, not per frame, so the two channels of a stereo stream get
        // different noise.
        lcg = lcg * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 lie in [0, 1), which becomes [-1, 1). Both conversions
        // below therefore stay in range: 1 to 255 for 8-bit, -32767 to 32767 for 16-bit.
        v = (static_cast<double>(lcg >> 8) / (1u << 24)) * 2.0 - 1.0;
      } else {
        // Flips sign every three frames, so frames 225-227 are at 0.99 and 228-230 at -0.99.
        v = ((f / 3) % 2) ? 0.99 : -0.99;
      }
      if (bits == 8) {
        // 8-bit WAV samples are unsigned with silence at 128; 16-bit ones are signed with silence
        // at 0.
        pcm.push_back(static_cast<uint8_t>(std::lround(128 + v * 127)));
      } else {
        const auto s = static_cast<int16_t>(std::lround(v * 32767));
        pcm.push_back(static_cast<uint8_t>(s & 0xFF));
        pcm.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
      }
    }
  }
  return pcm;
}

// One decoder seed per block of a compressed stream, in the block decoder target's layout.
void SaveBlocks(const fs::path& folder, const std::string& stem, const Bytes& stream) {
  if (stream.size() < static_cast<size_t>(kNwaHeaderSize)) return;
  const NwaHeader h = ParseNwaHeader(stream.data());
  // A negative level means stored PCM, which has no block table to walk.
  if (h.compressionLevel < 0 || h.blockCount <= 0) return;
  const size_t table = kNwaHeaderSize;
  const size_t count = static_cast<size_t>(h.blockCount);
  if (table + count * 4 > stream.size()) return;
  for (size_t i = 0; i < count && i < 4; ++i) {
    const int64_t begin = LoadI32(stream.data() + table + 4 * i);
    // The table holds only where each block begins, counted from the start of the stream, so a
    // block ends where the next begins and the last one ends at streamSize. Samples may be damaged
    // or cut short, so offsets that run backwards or past the bytes end the walk.
    const int64_t end = i + 1 < count ? LoadI32(stream.data() + table + 4 * (i + 1)) : h.streamSize;
    if (begin < 0 || end < begin || static_cast<size_t>(end) > stream.size()) return;
    const int32_t n = i + 1 < count ? h.blockSamples : h.lastBlockSamples;
    const size_t length = static_cast<size_t>(end - begin);
    // The seed layout has 16 bits each for n and the length; a block that does not fit is passed
    // over, and later ones may still fit.
    if (n < 0 || n > 0xFFFF || length > 0xFFFF) continue;
    Bytes seed;
    // Same flag bits as the target reads: a 16-bit stereo block with run lengths gives 7. Bit 3,
    // negative n, is never set here.
    seed.push_back(static_cast<uint8_t>((h.bitsPerSample == 16 ? 1 : 0) |
                                        (h.channels == 2 ? 2 : 0) | (h.useRunLength ? 4 : 0)));
    seed.push_back(static_cast<uint8_t>(h.compressionLevel));
    seed.push_back(static_cast<uint8_t>(n & 0xFF));
    seed.push_back(static_cast<uint8_t>(n >> 8));
    seed.push_back(static_cast<uint8_t>(length & 0xFF));
    seed.push_back(static_cast<uint8_t>(length >> 8));
    seed.insert(seed.end(), stream.begin() + begin, stream.begin() + end);
    Save(folder, stem + "_block" + std::to_string(i), seed);
  }
}

// Layout: the entry count, one record per entry (size, offset, then zero words up to recordSize),
// then the entries back to back. Offsets count from the start of the archive, so three entries
// with 12-byte records put the first at 4 + 36 = 40. recordSize has to be a multiple of 4 and at
// least 8, or the offsets would not match the records written.
Bytes MakeArchive(int recordSize, const std::vector<Bytes>& entries) {
  Bytes a;
  const uint32_t count = static_cast<uint32_t>(entries.size());
  PutU32(a, count);
  uint32_t offset = 4 + count * static_cast<uint32_t>(recordSize);
  for (const Bytes& e : entries) {
    PutU32(a, static_cast<uint32_t>(e.size()));
    PutU32(a, offset);
    for (int k = 8; k < recordSize; k += 4) PutU32(a, 0);
    offset += static_cast<uint32_t>(e.size());
  }
  if (entries.empty()) PutU32(a, 0);  // a stray word where a first record would be
  for (const Bytes& e : entries) a.insert(a.end(), e.begin(), e.end());
  return a;
}

// Appends one input as its kind, a 16-bit little-endian length and the bytes. Longer files are cut
// to 65535 bytes so that the length always matches what follows.
void AddBatchFile(Bytes& batch, uint8_t kind, const Bytes& file) {
  const size_t length = file.size() > 0xFFFF ? 0xFFFF : file.size();
  batch.push_back(kind);
  batch.push_back(static_cast<uint8_t>(length & 0xFF));
  batch.push_back(static_cast<uint8_t>(length >> 8));
  batch.insert(batch.end(), file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
}

Bytes ReadCut(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes b(std::istreambuf_iterator<char>(in), {});
  if (b.size() > kMaxSeed) b.resize(kMaxSeed);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR [SAMPLES]\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path decoder = root / "block_decoder", convert = root / "convert",
                 nwk = root / "nwk_archive", ovk = root / "ovk_archive", batch = root / "batch",
                 wavPack = root / "wav_pack";
  for (const fs::path& p : {decoder, convert, nwk, ovk, batch, wavPack}) fs::create_directories(p);

  std::vector<Bytes> streams;
  uint32_t seed = 1;
  for (int bits : {8, 16}) {
    for (int channels : {1, 2}) {
      for (int level = -1; level <= 5; ++level) {
        for (int rle = 0; rle <= 1; ++rle) {
          // Leaves 13 streams for each pair of width and channel count, 52 in all; the fixed
          // indices into streams further down depend on this order.
          if (level == -1 && rle) continue;
          NwaEncodeOptions o;
          o.channels = static_cast<int16_t>(channels);
          o.bitsPerSample = static_cast<int16_t>(bits);
          o.sampleRate = bits == 8 ? 11025 : 22050;
          o.compressionLevel = level;
          o.useRunLength = rle != 0;
          // Because 13 is odd, the parity of seed flips between mono and stereo: in mono the
          // run-length streams get blocks of 64 samples, in stereo the plain compressed ones get
          // 128.
          o.blockSamples = (seed % 2) ? 64 * channels : 0;
          const Bytes pcm = MakePcm(bits, channels, 300, seed++);
          Bytes stream;
          if (!EncodeNwa(pcm.data(), pcm.size(), o, stream)) {
            std::fprintf(stderr, "encoder refused %d-bit %d-channel level %d\n", bits, channels,
                         level);
            return 1;
          }
          const std::string stem = "enc" + std::to_string(bits) + "_" + std::to_string(channels) +
                                   "ch_l" + std::to_string(level) + (rle ? "_rle" : "");
          if (rle == 0) {
            // pack's input: the level and block size bytes, then the WAV file of the same PCM.
            Bytes wav = {static_cast<uint8_t>(level + 1), static_cast<uint8_t>(seed % 2 ? 4 : 0)};
            // Only the level 2 files carry the extra chunks. The seed was already incremented
            // above, so the block size byte is 4 exactly when the stream was encoded with
            // blockSamples 0.
            const Bytes file = MakeWav(bits, channels, o.sampleRate, pcm, level == 2);
            wav.insert(wav.end(), file.begin(), file.end());
            Save(wavPack, stem + ".wav", wav);
          }
          Save(convert, stem + ".nwa", stream);
          SaveBlocks(decoder, stem, stream);
          // Moves the stream away, so both saves have to come first.
          streams.push_back(std::move(stream));
        }
      }
    }
  }

  // Archives: a few streams each, an empty archive, one with an empty entry.
  for (size_t i = 0; i + 2 < streams.size(); i += 5) {
    const std::vector<Bytes> entries = {streams[i], streams[i + 1], streams[i + 2]};
    Save(nwk, "nwk" + std::to_string(i), MakeArchive(12, entries));
    Save(ovk, "ovk" + std::to_string(i), MakeArchive(16, entries));
  }
  Save(nwk, "empty", MakeArchive(12, {}));
  Save(ovk, "empty", MakeArchive(16, {}));
  // The empty entry has size 0 and the same offset as the entry after it, 4 + 24 = 28.
  Save(nwk, "empty_entry", MakeArchive(12, {Bytes{}, streams[3]}));
  // Starts like an Ogg page but, at 18 bytes, is shorter than a full page header.
  const Bytes oggLike = {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
  Save(ovk, "empty_entry", MakeArchive(16, {Bytes{}, oggLike}));

  // Batches: one of each kind, and a failing archive between good inputs.
  for (size_t i = 0; i + 1 < streams.size(); i += 7) {
    Bytes b;
    AddBatchFile(b, 0, streams[i]);
    AddBatchFile(b, 1, MakeArchive(12, {streams[i + 1], streams[i]}));
    AddBatchFile(b, 2, MakeArchive(16, {oggLike, oggLike}));
    AddBatchFile(b, 3, Bytes{'x'});
    Save(batch, "batch" + std::to_string(i), b);
  }
  {
    Bytes b;
    AddBatchFile(b, 4, streams[0]);
    AddBatchFile(b, 1, MakeArchive(12, {Bytes{}, streams[1]}));
    AddBatchFile(b, 0, Bytes(20, 0));
    Save(batch, "batch_failing", b);
  }
  {
    // Four inputs of the stem "s": s.nwa and s.NWA both make s.wav, s.nwk and s.ovk share s/.
    Bytes b;
    AddBatchFile(b, 8 | 0, streams[2]);
    AddBatchFile(b, 8 | 1, MakeArchive(12, {streams[5]}));
    AddBatchFile(b, 8 | 4, streams[9]);
    AddBatchFile(b, 8 | 2, MakeArchive(16, {oggLike}));
    Save(batch, "batch_colliding", b);
  }

  if (argc > 2 && fs::is_directory(argv[2])) {
    for (const auto& e : fs::recursive_directory_iterator(argv[2])) {
      if (!e.is_regular_file()) continue;
      std::string ext = e.path().extension().string();
      // The cast matters: tolower is undefined for negative values, which a plain char can hold.
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // The prefix keeps samples from overwriting generated seeds of the same name.
      const std::string name = "sample_" + e.path().filename().string();
      if (ext == ".nwa") {
        const Bytes b = ReadCut(e.path());
        Save(convert, name, b);
        SaveBlocks(decoder, name, b);
      } else if (ext == ".nwk") {
        Save(nwk, name, ReadCut(e.path()));
      } else if (ext == ".ovk") {
        Save(ovk, name, ReadCut(e.path()));
      }
    }
  }
  std::printf("%d seed files in %s\n", g_written, root.string().c_str());
  return 0;
}
