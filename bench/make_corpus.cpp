// Writes the benchmark corpus into a folder, every stream made by our own encoder from
// music-like PCM:
//   long_l{0,2,5}.nwa, long_l{0,2,5}_norle.nwa   10 minutes, 44.1 kHz stereo 16-bit
//   levels/<bits>_<level>_<rle>.nwa                 30 seconds at every level, 8 and 16-bit
//   entries/e_NNN.nwa and entries.nwk               20 streams of 30 seconds, alone and archived
//   many/m_NNN.nwa                                  200 streams of 5 seconds
//   big.nwk                                         100 entries of 10 seconds
// Usage: quenby_make_corpus <folder>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/music.h"
#include "nwa/bytes.h"
#include "nwa/encoder.h"

namespace {

using quenby::NwaEncodeOptions;
using Bytes = std::vector<uint8_t>;

bool WriteAll(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool Encode(int channels, int bits, int level, bool rle, double seconds, uint32_t seed,
            Bytes& stream) {
  const int64_t frames = static_cast<int64_t>(seconds * 44100);
  const Bytes pcm = quenby::bench::MakeMusic(channels, bits, 44100, frames, seed);
  NwaEncodeOptions options;
  options.channels = static_cast<int16_t>(channels);
  options.bitsPerSample = static_cast<int16_t>(bits);
  options.compressionLevel = level;
  options.useRunLength = rle;
  // The nearest codes: the corpus the decoder's figures in docs/performance.md were measured on,
  // made in seconds.
  options.effort = 0;
  return quenby::EncodeNwa(pcm.data(), pcm.size(), options, stream);
}

// An NWK archive: the entry count, 12-byte records {size, offset, 0}, the entries back to back.
Bytes Archive(const std::vector<Bytes>& entries) {
  Bytes out(4 + 12 * entries.size());
  quenby::StoreU32(out.data(), static_cast<uint32_t>(entries.size()));
  uint32_t offset = static_cast<uint32_t>(out.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    quenby::StoreU32(&out[4 + 12 * i], static_cast<uint32_t>(entries[i].size()));
    quenby::StoreU32(&out[8 + 12 * i], offset);
    offset += static_cast<uint32_t>(entries[i].size());
  }
  for (const Bytes& e : entries) out.insert(out.end(), e.begin(), e.end());
  return out;
}

std::string Numbered(const char* prefix, size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%03zu.nwa", prefix, i);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  for (const char* sub : {"", "/levels", "/entries", "/many"}) mkdir((dir + sub).c_str(), 0755);

  // Every stream is encoded on its own, so the work is spread over the processors. Each job
  // writes its own file or its own slot of an archive.
  std::vector<std::function<bool()>> jobs;
  auto file = [&jobs](std::string path, int channels, int bits, int level, bool rle, double seconds,
                      uint32_t seed) {
    jobs.push_back([=] {
      Bytes stream;
      return Encode(channels, bits, level, rle, seconds, seed, stream) && WriteAll(path, stream);
    });
  };
  auto slot = [&jobs](Bytes* entry, double seconds, uint32_t seed) {
    jobs.push_back([=] { return Encode(2, 16, 2, true, seconds, seed, *entry); });
  };
  for (int level : {0, 2, 5}) {
    for (bool rle : {true, false}) {
      file(dir + "/long_l" + std::to_string(level) + (rle ? "" : "_norle") + ".nwa", 2, 16, level,
           rle, 600, 1);
    }
  }
  for (int bits : {8, 16}) {
    for (int level = 0; level <= 5; ++level) {
      for (bool rle : {true, false}) {
        file(dir + "/levels/" + std::to_string(bits) + "_" + std::to_string(level) + "_" +
                 (rle ? "rle" : "norle") + ".nwa",
             2, bits, level, rle, 30, 2);
      }
    }
  }
  std::vector<Bytes> entries(20);
  for (size_t i = 0; i < entries.size(); ++i) slot(&entries[i], 30, 100 + static_cast<uint32_t>(i));
  for (size_t i = 0; i < 200; ++i) {
    file(dir + "/many/" + Numbered("m_", i), 2, 16, 2, true, 5, 300 + static_cast<uint32_t>(i));
  }
  std::vector<Bytes> big(100);
  for (size_t i = 0; i < big.size(); ++i) slot(&big[i], 10, 600 + static_cast<uint32_t>(i));

  std::atomic<size_t> next{0};
  std::atomic<bool> allOk{true};
  auto work = [&] {
    for (size_t j; (j = next.fetch_add(1)) < jobs.size();) {
      if (!jobs[j]()) allOk = false;
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
    threads.emplace_back(work);
  }
  work();
  for (std::thread& t : threads) t.join();
  bool ok = allOk;
  for (size_t i = 0; i < entries.size() && ok; ++i) {
    ok = WriteAll(dir + "/entries/" + Numbered("e_", i), entries[i]);
  }
  ok = ok && WriteAll(dir + "/entries.nwk", Archive(entries)) &&
       WriteAll(dir + "/big.nwk", Archive(big));
  if (!ok) {
    std::fprintf(stderr, "%s: could not make the corpus in %s\n", argv[0], dir.c_str());
    return 1;
  }
  return 0;
}
