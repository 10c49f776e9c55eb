// Block decoder and file conversion throughput on the corpus of quenby_make_corpus, in PCM bytes
// produced per second. For each stream: the table-driven decoder and the reference decoder over
// all of its blocks in memory, and for the 10-minute streams ConvertNwaToWav file to file.
// Usage: quenby_decoder_bench [benchmark flags] <corpus folder>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/reference_decoder.h"
#include "nwa/block_decoder.h"
#include "nwa/bytes.h"
#include "nwa/convert.h"
#include "nwa/nwa_header.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One corpus file held whole in memory. The benchmarks get pointers to these, so a Stream must
// stay in place until they have run.
struct Stream {
  std::string name;
  std::string path;
  Bytes bytes;
  quenby::NwaHeader header;
  int64_t pcmBytes = 0;
};

// Reads the whole file, then parses the header only once the size is known to cover it, since
// ParseNwaHeader is given no length.
bool Load(const std::string& path, Stream& s) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  s.bytes.resize(static_cast<size_t>(size));
  const bool ok = std::fread(s.bytes.data(), 1, s.bytes.size(), f) == s.bytes.size();
  std::fclose(f);
  if (!ok || s.bytes.size() < static_cast<size_t>(quenby::kNwaHeaderSize)) return false;
  s.header = quenby::ParseNwaHeader(s.bytes.data());
  s.path = path;
  s.pcmBytes = s.header.dataSize;
  // The block count is tested before it is cast, so a negative one never turns into a huge size. A
  // stream of 3 blocks needs 12 bytes after the header, one 32-bit offset for each.
  return s.header.compressionLevel >= 0 && s.header.blockCount > 0 &&
         s.bytes.size() >= quenby::kNwaHeaderSize + 4 * static_cast<size_t>(s.header.blockCount);
}

enum class Decoder { kSideBySide, kOneByOne, kReference };

// Blocks are handed to the side-by-side decoder in groups, each block into its own buffer, as a
// worker thread of the converter hands them over.
constexpr int32_t kGroup = 8;

// Decodes every block of the stream once per timed iteration. The side-by-side decoder gets up to
// kGroup blocks a call, each with its own slot in the buffer; the other two take one block at a
// time and reuse the first slot.
void DecodeAll(benchmark::State& state, const Stream* s, Decoder decoder) {
  const quenby::NwaHeader& h = s->header;
  const int width = h.bitsPerSample == 8 ? 1 : 2;
  // A slot fits the longer of a normal and the last block plus 256 samples: 1024 samples of 16
  // bits make (1024 + 256) * 2 = 2560 bytes.
  const size_t outBytes =
      (static_cast<size_t>(std::max(h.blockSamples, h.lastBlockSamples)) + 256) * width;
  Bytes out(outBytes * kGroup);
  const uint8_t* table = s->bytes.data() + quenby::kNwaHeaderSize;
  // Describes block i for a decoder. The table holds where each block starts, counted from the
  // start of the file, and a block ends where the next begins. The last has no next entry, so it
  // ends at streamSize and takes its own sample count.
  auto job = [&](int32_t i, uint8_t* to) {
    const bool last = i + 1 == h.blockCount;
    const int32_t begin = quenby::LoadI32(table + 4 * i);
    const int32_t end = last ? h.streamSize : quenby::LoadI32(table + 4 * (i + 1));
    quenby::NwaBlockJob j;
    j.out = to;
    j.block = s->bytes.data() + begin;
    j.available = static_cast<size_t>(end - begin);
    j.n = last ? h.lastBlockSamples : h.blockSamples;
    return j;
  };
  for (auto _ : state) {
    if (decoder == Decoder::kSideBySide) {
      quenby::NwaBlockJob jobs[kGroup];
      for (int32_t i = 0; i < h.blockCount; i += kGroup) {
        // The last group may be short: 19 blocks go as 8, 8 and 3.
        const int32_t count = std::min(kGroup, h.blockCount - i);
        for (int32_t k = 0; k < count; ++k) jobs[k] = job(i + k, out.data() + k * outBytes);
        if (width == 1) {
          quenby::DecodeNwaBlocks8(jobs, static_cast<size_t>(count), h);
        } else {
          quenby::DecodeNwaBlocks16(jobs, static_cast<size_t>(count), h);
        }
        // Makes the compiler treat the decoded bytes as used, so the decoding cannot be dropped as
        // dead work.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
      }
      continue;
    }
    for (int32_t i = 0; i < h.blockCount; ++i) {
      const quenby::NwaBlockJob j = job(i, out.data());
      if (decoder == Decoder::kOneByOne) {
        if (width == 1) {
          quenby::DecodeNwaBlock8(j.out, j.block, j.available, h, j.n);
        } else {
          quenby::DecodeNwaBlock16(j.out, j.block, j.available, h, j.n);
        }
      } else if (width == 1) {
        quenby::ReferenceDecodeNwaBlock8(j.out, j.block, j.available, h, j.n);
      } else {
        quenby::ReferenceDecodeNwaBlock16(j.out, j.block, j.available, h, j.n);
      }
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
  // Counts the PCM produced, not the compressed bytes read, so rates compare across streams of
  // different compression.
  state.SetBytesProcessed(state.iterations() * s->pcmBytes);
}

// Each iteration writes the same output file again. It is removed after the timed loop, also when
// a conversion failed.
void ConvertFile(benchmark::State& state, const Stream* s, std::string output) {
  for (auto _ : state) {
    if (!quenby::ConvertNwaToWav(output.c_str(), s->path.c_str())) {
      state.SkipWithError("conversion failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * s->pcmBytes);
  std::remove(output.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Takes the library's own flags out of argv, so the count below sees just the program name and
  // the corpus folder.
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s [benchmark flags] <corpus folder>\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path corpus = argv[1];
  std::vector<fs::path> paths;
  for (const char* sub : {"", "levels"}) {
    std::error_code error;
    // With the error code, a folder that cannot be opened yields no entries instead of throwing,
    // so a corpus without "levels" still works.
    for (const auto& e : fs::directory_iterator(corpus / sub, error)) {
      if (e.path().extension() == ".nwa") paths.push_back(e.path());
    }
  }
  // Directory order is unspecified; sorting keeps the benchmarks in the same order from run to
  // run.
  std::sort(paths.begin(), paths.end());
  // Sized once and not grown afterwards, because the registered benchmarks keep the addresses of
  // its elements.
  static std::vector<Stream> streams(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    Stream& s = streams[i];
    if (!Load(paths[i].string(), s)) {
      std::fprintf(stderr, "cannot load %s\n", paths[i].string().c_str());
      return 1;
    }
    s.name = fs::relative(paths[i], corpus).replace_extension().string();
    benchmark::RegisterBenchmark(("decode/fast/" + s.name).c_str(), DecodeAll, &s,
                                 Decoder::kSideBySide);
    benchmark::RegisterBenchmark(("decode/single/" + s.name).c_str(), DecodeAll, &s,
                                 Decoder::kOneByOne);
    benchmark::RegisterBenchmark(("decode/reference/" + s.name).c_str(), DecodeAll, &s,
                                 Decoder::kReference);
    // The name keeps its subfolder, so long_a matches but levels/long_a does not.
    if (s.name.rfind("long_", 0) == 0) {
      benchmark::RegisterBenchmark(("convert/" + s.name).c_str(), ConvertFile, &s,
                                   (corpus / (s.name + ".bench.wav")).string());
    }
  }
  if (streams.empty()) {
    std::fprintf(stderr, "no NWA streams in %s\n", argv[1]);
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
