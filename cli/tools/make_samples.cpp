// Writes the bundled sample files: NWA streams in several formats, an NWK archive of NWA
// streams and, from Ogg Vorbis files given on the command line, an OVK archive. All audio is
// synthesised here (the Ogg files by the caller, with sox and oggenc), and every NWA stream is
// made by our own encoder, so the samples are free to ship and exactly reproducible.
//
//   quenby_make_samples OUTDIR [ENTRY.ogg...]

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nwa/encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Voice {
  double hz;
  double amplitude;  // of full scale
};

// A sum of sines with a short attack and an exponential decay, channels slightly detuned, the
// last `silentFrames` frames digital silence (so that the run-length codes get used).
Bytes Synthesise(int channels, int bits, uint32_t rate, double seconds,
                 const std::vector<Voice>& voices, double chirpHzPerSecond, int32_t silentFrames) {
  const double kPi = 3.14159265358979323846;
  int32_t frames = static_cast<int32_t>(seconds * rate);
  Bytes pcm;
  for (int32_t f = 0; f < frames + silentFrames; ++f) {
    for (int c = 0; c < channels; ++c) {
      double value = 0;
      if (f < frames) {
        double t = static_cast<double>(f) / rate;
        double envelope = std::min(1.0, t / 0.01) * std::exp(-2.5 * t / seconds);
        for (const Voice& v : voices) {
          double hz = v.hz * (1.0 + 0.003 * c) + chirpHzPerSecond * t / 2;
          value += v.amplitude * std::sin(2 * kPi * hz * t);
        }
        value *= envelope;
      }
      if (bits == 8) {
        pcm.push_back(static_cast<uint8_t>(std::lround(128 + 127 * value)));
      } else {
        int16_t s = static_cast<int16_t>(std::lround(32767 * value));
        pcm.push_back(static_cast<uint8_t>(s & 0xFF));
        pcm.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
      }
    }
  }
  return pcm;
}

void AppendU32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// count, one record per entry (size, offset, zeros up to the record length), then the entries
// back to back.
Bytes BuildArchive(uint32_t recordSize, const std::vector<Bytes>& entries) {
  Bytes out;
  AppendU32(out, static_cast<uint32_t>(entries.size()));
  uint32_t offset = 4 + recordSize * static_cast<uint32_t>(entries.size());
  for (const Bytes& e : entries) {
    AppendU32(out, static_cast<uint32_t>(e.size()));
    AppendU32(out, offset);
    for (uint32_t i = 8; i < recordSize; ++i) out.push_back(0);
    offset += static_cast<uint32_t>(e.size());
  }
  for (const Bytes& e : entries) out.insert(out.end(), e.begin(), e.end());
  return out;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::fprintf(stderr, "make_samples: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

bool ReadFile(const std::string& path, Bytes& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "make_samples: cannot read %s\n", path.c_str());
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

struct NwaSample {
  const char* name;
  quenby::NwaEncodeOptions options;
  double seconds;
  std::vector<Voice> voices;
  double chirp;
  int32_t silentFrames;
};

bool Encode(const NwaSample& s, Bytes& stream) {
  Bytes pcm = Synthesise(s.options.channels, s.options.bitsPerSample, s.options.sampleRate,
                         s.seconds, s.voices, s.chirp, s.silentFrames);
  if (!quenby::EncodeNwa(pcm.data(), pcm.size(), s.options, stream)) {
    std::fprintf(stderr, "make_samples: the encoder refused %s\n", s.name);
    return false;
  }
  return true;
}

quenby::NwaEncodeOptions Options(int16_t channels, int16_t bits, uint32_t rate, int32_t level,
                                 bool runLength, int32_t blockSamples = 0) {
  quenby::NwaEncodeOptions o;
  o.channels = channels;
  o.bitsPerSample = bits;
  o.sampleRate = rate;
  o.compressionLevel = level;
  o.useRunLength = runLength;
  o.blockSamples = blockSamples;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: quenby_make_samples OUTDIR [ENTRY.ogg...]\n");
    return 2;
  }
  std::string dir = argv[1];
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');

  const std::vector<Voice> chord = {{220, 0.25}, {277.18, 0.2}, {329.63, 0.2}};
  const std::vector<Voice> bell = {{880, 0.3}, {2093, 0.1}};
  const std::vector<NwaSample> files = {
      {"bgm_stereo16_level2_rle.nwa", Options(2, 16, 22050, 2, true, 4096), 1.0, chord, 0, 3000},
      {"voice_mono16_level5.nwa", Options(1, 16, 16000, 5, false, 2048), 0.8, {{300, 0.5}}, 400, 0},
      {"se_mono8_level0_rle.nwa", Options(1, 8, 11025, 0, true, 1024), 0.5, bell, 0, 1500},
      {"se_stereo8_level3.nwa", Options(2, 8, 22050, 3, false), 0.4, bell, -800, 0},
      // Stored PCM, and an upper-case name: the extension is found in any case.
      {"JINGLE_PCM16.NWA", Options(2, 16, 22050, -1, false), 0.3, chord, 600, 0},
  };
  bool ok = true;
  for (const NwaSample& s : files) {
    Bytes stream;
    ok = Encode(s, stream) && WriteFile(dir + s.name, stream) && ok;
  }

  const std::vector<NwaSample> voices = {
      {"", Options(1, 16, 22050, 2, true), 0.3, {{200, 0.5}}, 300, 500},
      {"", Options(1, 16, 22050, 4, false), 0.25, {{250, 0.4}, {500, 0.1}}, -200, 0},
      {"", Options(2, 8, 22050, 1, true), 0.2, bell, 0, 400},
  };
  std::vector<Bytes> entries;
  for (const NwaSample& s : voices) {
    entries.emplace_back();
    ok = Encode(s, entries.back()) && ok;
  }
  ok = ok && WriteFile(dir + "voices.nwk", BuildArchive(12, entries));

  if (argc > 2) {
    std::vector<Bytes> oggs(static_cast<size_t>(argc - 2));
    for (int i = 2; i < argc; ++i) ok = ReadFile(argv[i], oggs[static_cast<size_t>(i - 2)]) && ok;
    ok = ok && WriteFile(dir + "effects.ovk", BuildArchive(16, oggs));
  }
  return ok ? 0 : 1;
}
