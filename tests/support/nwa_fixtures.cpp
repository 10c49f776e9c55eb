/*
 * Signals are generated frame by frame as PCM bytes, turned into NWA streams by EncodeNwa or put
 * together by hand, and measured against a reference after decoding. The hand-made path starts
 * from one of the header builders. The BuildStream that takes blocks gets offsets and streamSize
 * from BackToBackOffsets, then passes on to the BuildStream that takes offsets, which writes
 * header, table and body in that order. Randomness comes from a seed or from the caller's
 * generator, so a failing test can be repeated.
 */
#include "tests/support/nwa_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "nwa/bytes.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A small generator of our own, so the same seed gives the same signal with every library.
class Random {
 public:
  // The xorshift steps in Next turn zero into zero for good, so a zero seed is replaced by a
  // nonzero constant.
  explicit Random(uint32_t seed) : m_state(seed ? seed : 0x9E3779B9u) {}
  uint32_t Next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return m_state;
  }
  // The top 24 bits divided by 2^24 give [0, 1), which is then stretched: 0x80000000 becomes 0.5
  // and so 0.
  double Uniform() { return (Next() >> 8) * (1.0 / 16777216.0) * 2.0 - 1.0; }  // [-1, 1)

 private:
  uint32_t m_state;
};

// Stores a value in [-1, 1] at the format's width.
void PutSample(Bytes& pcm, int16_t bits, double v) {
  // Clamping first keeps the rounded value inside the width: 8-bit samples run from 1 to 255 and
  // 16-bit ones from -32767 to 32767, so the lowest code of either width does not occur.
  v = std::fmax(-1.0, std::fmin(1.0, v));
  if (bits == 8) {
    pcm.push_back(static_cast<unsigned char>(std::lround(128.0 + v * 127.0)));
  } else {
    const auto s = static_cast<int16_t>(std::lround(v * 32767.0));
    pcm.push_back(static_cast<unsigned char>(s & 0xFF));
    pcm.push_back(static_cast<unsigned char>((s >> 8) & 0xFF));
  }
}

}  // namespace

Bytes MakeMusic(const PcmFormat& f, int32_t frames, uint32_t seed) {
  struct Partial {
    double hz, amplitude;
  };
  static const Partial partials[] = {{220.0, 0.22}, {277.18, 0.12}, {329.63, 0.1}, {440.0, 0.06}};
  Random random(seed);
  Bytes pcm;
  pcm.reserve(static_cast<size_t>(frames) * f.channels * (f.bitsPerSample / 8));
  // A zero sample rate falls back to 44100, since the time of a frame is found by dividing by it.
  const double rate = f.sampleRate ? f.sampleRate : 44100;
  for (int32_t i = 0; i < frames; ++i) {
    const double t = i / rate;
    // A note every half second: 10 ms attack, then an exponential decay.
    const double inNote = std::fmod(t, 0.5);
    const double envelope = inNote < 0.01 ? inNote / 0.01 : std::exp(-(inNote - 0.01) * 4.0);
    for (int ch = 0; ch < f.channels; ++ch) {
      double v = 0;
      for (const Partial& p : partials) {
        // The phase shift grows with the frequency, 0.7 rad at 220 Hz and 1.4 at 440 Hz on channel
        // 1, which delays or advances all partials by the same time, about 0.5 ms per channel.
        v += p.amplitude * std::sin(2 * kPi * p.hz * t + ch * 0.7 * p.hz / 220.0);
      }
      // One random number is drawn per sample, channel by channel; changing the order or number of
      // draws changes the bytes a seed gives.
      v = v * envelope * (ch == 0 ? 1.0 : 0.85) + 0.003 * random.Uniform();
      PutSample(pcm, f.bitsPerSample, v);
    }
  }
  return pcm;
}

Bytes MakeSilence(const PcmFormat& f, int32_t frames) {
  const size_t samples = static_cast<size_t>(frames) * f.channels;
  if (f.bitsPerSample == 8) return Bytes(samples, 128);
  return Bytes(samples * (f.bitsPerSample / 8), 0);
}

// Fills bytes rather than samples, each from the top 8 bits of a fresh draw, so a 16-bit sample
// takes two draws.
Bytes MakeNoise(const PcmFormat& f, int32_t frames, uint32_t seed) {
  Random random(seed);
  Bytes pcm;
  const size_t bytes = static_cast<size_t>(frames) * f.channels * (f.bitsPerSample / 8);
  pcm.reserve(bytes);
  while (pcm.size() < bytes) pcm.push_back(static_cast<unsigned char>(random.Next() >> 24));
  return pcm;
}

Bytes MakeRamp(const PcmFormat& f, int32_t frames, int32_t step) {
  Bytes pcm;
  for (int32_t i = 0; i < frames; ++i) {
    // Taken unsigned, so a large product or a negative step wraps instead of overflowing a signed
    // integer. At 16 bits and step 64, frame 1023 gives 65472 + 32768 = 98240, stored as 32704,
    // and frame 1024 is back at -32768.
    const uint32_t value = static_cast<uint32_t>(i) * static_cast<uint32_t>(step);
    for (int ch = 0; ch < f.channels; ++ch) {
      if (f.bitsPerSample == 8) {
        pcm.push_back(static_cast<unsigned char>(value));
      } else {
        const uint32_t s = value + 0x8000u;  // from -32768 up
        pcm.push_back(static_cast<unsigned char>(s & 0xFF));
        pcm.push_back(static_cast<unsigned char>((s >> 8) & 0xFF));
      }
    }
  }
  return pcm;
}

NwaEncodeOptions OptionsFor(const PcmFormat& f, int32_t level, bool useRunLength,
                            int32_t blockSamples) {
  NwaEncodeOptions o;
  o.channels = f.channels;
  o.bitsPerSample = f.bitsPerSample;
  o.sampleRate = f.sampleRate;
  o.compressionLevel = level;
  o.useRunLength = useRunLength;
  o.blockSamples = blockSamples;
  return o;
}

Bytes EncodeStream(const Bytes& pcm, const NwaEncodeOptions& options) {
  std::vector<uint8_t> stream;
  // ADD_FAILURE lets the test run on, so the caller must cope with an empty stream; WriteNwaFile
  // then returns false without touching the file.
  if (!EncodeNwa(pcm.data(), pcm.size(), options, stream)) {
    ADD_FAILURE() << "EncodeNwa refused " << pcm.size() << " bytes";
    return {};
  }
  return stream;
}

bool WriteNwaFile(const std::string& path, const Bytes& pcm, const NwaEncodeOptions& options) {
  const Bytes stream = EncodeStream(pcm, options);
  return !stream.empty() && WriteFileBytes(path, stream);
}

NwaHeader DecoderHeader(int channels, int level, uint32_t runLength) {
  NwaHeader h;
  h.channels = static_cast<int16_t>(channels);
  h.compressionLevel = level;
  // Kept as passed, so a test can set values besides 0 and 1, the two that CompressedHeader
  // writes.
  h.useRunLength = runLength;
  return h;
}

NwaHeader CompressedHeader(int16_t channels, int16_t bitsPerSample, int32_t level,
                           bool useRunLength, int32_t blockCount, int32_t blockSamples,
                           int32_t lastBlockSamples) {
  NwaHeader h;
  h.channels = channels;
  h.bitsPerSample = bitsPerSample;
  h.sampleRate = 44100;
  h.compressionLevel = level;
  h.useRunLength = useRunLength ? 1 : 0;
  h.blockCount = blockCount;
  h.blockSamples = blockSamples;
  h.lastBlockSamples = lastBlockSamples;
  // The last block has its own length: 3 blocks of 1024 with a last one of 100 give 2 * 1024 + 100
  // = 2148 samples, or 4296 bytes at 16 bits. The 64-bit product cannot overflow before it is cut
  // down to the field.
  const int64_t samples =
      blockCount > 0 ? int64_t{blockSamples} * (blockCount - 1) + lastBlockSamples : 0;
  h.sampleCount = static_cast<int32_t>(samples);
  h.dataSize = static_cast<int32_t>(static_cast<uint32_t>(bitsPerSample >> 3) *
                                    static_cast<uint32_t>(h.sampleCount));
  return h;
}

NwaHeader StoredHeader(int16_t channels, int16_t bitsPerSample, uint32_t sampleRate,
                       int32_t dataSize) {
  NwaHeader h;
  h.channels = channels;
  h.bitsPerSample = bitsPerSample;
  h.sampleRate = sampleRate;
  h.compressionLevel = -1;
  h.dataSize = dataSize;
  // A width of 0 to 7 bits would shift down to a zero divisor, so anything under 8 gets a
  // sampleCount of 0.
  h.sampleCount = bitsPerSample >= 8 ? dataSize / (bitsPerSample >> 3) : 0;
  h.streamSize = static_cast<int32_t>(static_cast<uint32_t>(kNwaHeaderSize) +
                                      static_cast<uint32_t>(dataSize));  // wraps like the field
  return h;
}

Bytes HeaderBytes(const NwaHeader& header) {
  Bytes bytes(kNwaHeaderSize);
  SerializeNwaHeader(header, bytes.data());
  return bytes;
}

Bytes BuildStream(const NwaHeader& header, const std::vector<int32_t>& offsets, const Bytes& body) {
  Bytes stream = HeaderBytes(header);
  for (int32_t offset : offsets) {
    unsigned char entry[4];
    StoreU32(entry, static_cast<uint32_t>(offset));
    stream.insert(stream.end(), entry, entry + 4);
  }
  stream.insert(stream.end(), body.begin(), body.end());
  return stream;
}

std::vector<int32_t> BackToBackOffsets(NwaHeader& header, const std::vector<Bytes>& blocks) {
  std::vector<int32_t> offsets;
  // Offsets count from the start of the stream, so with two blocks the first lies 8 bytes behind
  // the header. An empty block shares its offset with the one after it.
  int64_t at = kNwaHeaderSize + 4 * static_cast<int64_t>(blocks.size());
  for (const Bytes& block : blocks) {
    offsets.push_back(static_cast<int32_t>(at));
    at += static_cast<int64_t>(block.size());
  }
  header.streamSize = static_cast<int32_t>(at);
  return offsets;
}

Bytes BuildStream(NwaHeader header, const std::vector<Bytes>& blocks) {
  // The header is this function's own copy: the streamSize set here must be in place before the
  // header is serialized below, and the caller's header keeps its old value.
  const std::vector<int32_t> offsets = BackToBackOffsets(header, blocks);
  Bytes body;
  for (const Bytes& block : blocks) body.insert(body.end(), block.begin(), block.end());
  return BuildStream(header, offsets, body);
}

Bytes WavData(const Bytes& wavFile) {
  if (wavFile.size() < 44) return {};
  return Bytes(wavFile.begin() + 44, wavFile.end());
}

double SnrDb(const Bytes& reference, const Bytes& decoded, int16_t bitsPerSample) {
  // Buffers of different length have no sample-by-sample match, so they rank as the worst result
  // and miss any finite minimum a test asks for.
  if (reference.size() != decoded.size()) return -std::numeric_limits<double>::infinity();
  double signal = 0, noise = 0;
  const size_t width = bitsPerSample == 8 ? 1 : 2;
  for (size_t i = 0; i + width <= reference.size(); i += width) {
    double a, b;
    if (width == 1) {
      a = reference[i] - 128.0;
      b = decoded[i] - 128.0;
    } else {
      a = LoadI16(reference.data() + i);
      b = LoadI16(decoded.data() + i);
    }
    signal += a * a;
    noise += (a - b) * (a - b);
  }
  // This check comes first so that two silent buffers count as equal; a silent reference with a
  // differing copy then gives minus infinity. Otherwise a signal with 100 times the energy of the
  // noise gives 20 dB.
  if (noise == 0) return std::numeric_limits<double>::infinity();
  if (signal == 0) return -std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(signal / noise);
}

uint8_t CodeMixByte(std::mt19937& random, int mix) {
  const uint32_t r = static_cast<uint32_t>(random());
  if (mix == 0) return static_cast<uint8_t>(r);
  // Each result bit is the AND of three different random bits, so it is set one time in eight; the
  // OR below sets it seven times in eight.
  if (mix == 1) return static_cast<uint8_t>(r & (r >> 8) & (r >> 16));
  return static_cast<uint8_t>(r | (r >> 8) | (r >> 16));
}

}  // namespace quenby::test
