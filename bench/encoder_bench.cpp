// The encoder's speed and quality, effort by effort: for a speech-like and a music-like signal
// at every compression level, how many times faster than real time each effort encodes, the
// signal-to-noise ratio of what a decoder makes of the stream, its gain over effort 0 (the
// nearest code per sample), and the stream's size against effort 0's. Prints a Markdown table.
//
// Usage: quenby_encoder_bench [--seconds S] [--efforts 0,default,max] [--levels 0,1,2,3,4,5]
//                             [--repeat N] [--write DIR]
// Pin it to one core for speed figures (bench/run does, with taskset). --write DIR also writes
// each signal as a WAV file and, per level and effort, the NWA stream and the reconstruction the
// encoder reports as a WAV file, for a cross-check with quenby and sox.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "bench/music.h"
#include "bench/speech.h"
#include "nwa/bytes.h"
#include "nwa/encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Signal {
  const char* name;
  int channels;
  uint32_t rate;
  Bytes pcm;
};

double SnrDb(const Bytes& a, const Bytes& b) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i + 1 < a.size(); i += 2) {
    const double x = quenby::LoadI16(a.data() + i), y = quenby::LoadI16(b.data() + i);
    signal += x * x;
    noise += (x - y) * (x - y);
  }
  return noise == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(signal / noise);
}

// Comma-separated numbers; "default" and "max" stand for those efforts.
std::vector<int> ParseList(const char* text) {
  std::vector<int> values;
  for (const char* p = text; *p != 0;) {
    if (std::strncmp(p, "default", 7) == 0) {
      values.push_back(quenby::kNwaDefaultEffort);
    } else if (std::strncmp(p, "max", 3) == 0) {
      values.push_back(quenby::kNwaMaxEffort);
    } else {
      values.push_back(std::atoi(p));
    }
    p = std::strchr(p, ',');
    if (p == nullptr) break;
    ++p;
  }
  return values;
}

bool WriteWav(const std::string& path, const Bytes& pcm, int channels, uint32_t rate) {
  Bytes h(44);
  auto u32 = [&h](size_t at, uint32_t v) { quenby::StoreU32(&h[at], v); };
  auto u16 = [&h](size_t at, uint16_t v) { quenby::StoreU16(&h[at], v); };
  std::memcpy(&h[0], "RIFF", 4);
  u32(4, static_cast<uint32_t>(36 + pcm.size()));
  std::memcpy(&h[8], "WAVEfmt ", 8);
  u32(16, 16);
  u16(20, 1);
  u16(22, static_cast<uint16_t>(channels));
  u32(24, rate);
  u32(28, rate * 2 * static_cast<uint32_t>(channels));
  u16(32, static_cast<uint16_t>(2 * channels));
  u16(34, 16);
  std::memcpy(&h[36], "data", 4);
  u32(40, static_cast<uint32_t>(pcm.size()));
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size()));
  out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::vector<int> efforts = {0, quenby::kNwaDefaultEffort, quenby::kNwaMaxEffort};
  std::vector<int> levels = {0, 1, 2, 3, 4, 5};
  int repeat = 1;
  std::string writeDir;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--seconds") {
      seconds = std::atof(argv[i + 1]);
    } else if (flag == "--efforts") {
      efforts = ParseList(argv[i + 1]);
    } else if (flag == "--levels") {
      levels = ParseList(argv[i + 1]);
    } else if (flag == "--repeat") {
      repeat = std::max(1, std::atoi(argv[i + 1]));
    } else if (flag == "--write") {
      writeDir = argv[i + 1];
    } else {
      std::fprintf(stderr, "quenby_encoder_bench: unknown option %s\n", argv[i]);
      return 2;
    }
  }

  std::vector<Signal> signals;
  signals.push_back({"speech", 1, 22050, {}});
  signals.push_back({"music", 2, 44100, {}});
  for (Signal& s : signals) {
    const int64_t frames = static_cast<int64_t>(seconds * s.rate);
    s.pcm = std::string(s.name) == "speech" ? quenby::bench::MakeSpeech(1, 16, s.rate, frames, 7)
                                            : quenby::bench::MakeMusic(2, 16, s.rate, frames, 7);
    if (!writeDir.empty()) {
      WriteWav(writeDir + "/" + s.name + ".wav", s.pcm, s.channels, s.rate);
    }
  }

  std::printf("| signal | level | effort | x real time | SNR dB | gain dB | size vs effort 0 |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const Signal& s : signals) {
    const double audio = static_cast<double>(s.pcm.size()) / (2.0 * s.channels * s.rate);
    for (int level : levels) {
      double baseSnr = 0;
      size_t baseSize = 0;
      for (int effort : efforts) {
        quenby::NwaEncodeOptions o;
        o.channels = static_cast<int16_t>(s.channels);
        o.bitsPerSample = 16;
        o.sampleRate = s.rate;
        o.compressionLevel = level;
        o.effort = effort;
        Bytes stream, reconstruction;
        double best = INFINITY;
        for (int r = 0; r < repeat; ++r) {
          const auto start = std::chrono::steady_clock::now();
          if (!quenby::EncodeNwa(s.pcm.data(), s.pcm.size(), o, stream, &reconstruction)) {
            std::fprintf(stderr, "quenby_encoder_bench: the encoder refused %s\n", s.name);
            return 1;
          }
          const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
          best = std::min(best, took.count());
        }
        const double snr = SnrDb(s.pcm, reconstruction);
        if (effort == efforts.front()) {
          baseSnr = snr;
          baseSize = stream.size();
        }
        std::printf("| %s | %d | %d | %.1f | %.2f | %+.2f | %.4f |\n", s.name, level, effort,
                    audio / best, snr, snr - baseSnr,
                    static_cast<double>(stream.size()) / static_cast<double>(baseSize));
        std::fflush(stdout);
        if (!writeDir.empty()) {
          const std::string stem = writeDir + "/" + s.name + "_L" + std::to_string(level) + "_e" +
                                   std::to_string(effort);
          WriteWav(stem + ".wav", reconstruction, s.channels, s.rate);
          std::ofstream nwa(stem + ".nwa", std::ios::binary);
          nwa.write(reinterpret_cast<const char*>(stream.data()),
                    static_cast<std::streamsize>(stream.size()));
        }
      }
    }
  }
  return 0;
}
