#pragma once
// Speech-like PCM for the encoder's benchmark and tests: a glottal pulse train whose pitch
// glides within each syllable, through three formant resonators that move from vowel to vowel,
// hissing consonants between some syllables, and pauses between words that hold only a faint
// room noise (as a microphone leaves them, never digital silence). The same seed gives the same
// bytes. Header-only, so that the tests can make the same signal as the benchmark.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quenby::bench {

// Interleaved PCM as in a WAV data chunk: 16-bit signed little-endian or 8-bit unsigned. In a
// stereo signal the second channel is the first a little quieter and one millisecond later.
inline std::vector<uint8_t> MakeSpeech(int channels, int bitsPerSample, uint32_t sampleRate,
                                       int64_t frames, uint32_t seed) {
  const double rate = sampleRate;
  const double twoPi = 6.283185307179586;
  // Formant frequencies and bandwidths (Hz) of a few vowels.
  struct Vowel {
    double f[3];
  };
  const Vowel vowels[] = {{{730, 1090, 2440}}, {{270, 2290, 3010}}, {{300, 870, 2240}},
                          {{530, 1840, 2480}}, {{570, 840, 2410}},  {{440, 1020, 2240}}};
  const double bandwidth[3] = {90, 110, 170};
  uint32_t random = seed * 2654435761u + 12345;
  auto uniform = [&random] {
    random = random * 1664525u + 1013904223u;
    return static_cast<double>(random >> 8) / 16777216.0;  // [0, 1)
  };

  std::vector<double> voice(static_cast<size_t>(frames));
  std::vector<double> hissing(static_cast<size_t>(frames));
  double resonator[3][2] = {};
  double phase = 0;
  int64_t f = 0;
  while (f < frames) {
    // A word of two to four syllables, then a pause.
    const int syllables = 2 + static_cast<int>(uniform() * 3);
    for (int s = 0; s < syllables && f < frames; ++s) {
      const Vowel& from = vowels[static_cast<int>(uniform() * 6)];
      const Vowel& to = vowels[static_cast<int>(uniform() * 6)];
      const int64_t length = static_cast<int64_t>(rate * (0.12 + 0.16 * uniform()));
      const double pitch = 95 + 120 * uniform();
      const double loud = 0.35 + 0.5 * uniform();
      const bool hiss = uniform() < 0.4;
      const int64_t hissLength = hiss ? static_cast<int64_t>(rate * 0.06) : 0;
      for (int64_t i = 0; i < hissLength && f < frames; ++i, ++f) {
        // A fricative: noise, loudest in the middle.
        const double w =
            std::sin(3.14159 * static_cast<double>(i) / static_cast<double>(hissLength));
        hissing[static_cast<size_t>(f)] = 0.12 * w * (uniform() - 0.5) * (uniform() + 0.5);
      }
      for (int64_t i = 0; i < length && f < frames; ++i, ++f) {
        const double u = static_cast<double>(i) / static_cast<double>(length);
        const double f0 = pitch * (1.1 - 0.25 * u);
        phase += f0 / rate;
        if (phase >= 1) phase -= 1;
        // A Rosenberg pulse: the glottis opens over 40% of the period, closes over 16%.
        double g = 0;
        if (phase < 0.4) {
          g = 0.5 * (1 - std::cos(3.14159 * phase / 0.4));
        } else if (phase < 0.56) {
          g = std::cos(3.14159 * (phase - 0.4) / 0.32);
        }
        double x = (g - 0.3) + 0.02 * (uniform() - 0.5);
        for (int k = 0; k < 3; ++k) {
          const double freq = from.f[k] + (to.f[k] - from.f[k]) * u;
          const double r = std::exp(-3.14159 * bandwidth[k] / rate);
          const double a1 = 2 * r * std::cos(twoPi * freq / rate);
          const double a2 = -r * r;
          const double y = (1 - r) * x + a1 * resonator[k][0] + a2 * resonator[k][1];
          resonator[k][1] = resonator[k][0];
          resonator[k][0] = y;
          x = y;
        }
        const double envelope = std::min({1.0, u * 12, (1 - u) * 8});
        voice[static_cast<size_t>(f)] = loud * envelope * x;
      }
    }
    const int64_t pause = static_cast<int64_t>(rate * (0.15 + 0.3 * uniform()));
    for (int64_t i = 0; i < pause && f < frames; ++i, ++f) voice[static_cast<size_t>(f)] = 0;
  }

  // Loudest at 70% of full scale, as a recorded line is levelled.
  double peak = 1e-9;
  for (double v : voice) peak = std::max(peak, std::abs(v));
  for (size_t i = 0; i < voice.size(); ++i) voice[i] = voice[i] * 0.7 / peak + hissing[i];

  const int sampleBytes = bitsPerSample / 8;
  std::vector<uint8_t> pcm(static_cast<size_t>(frames * channels * sampleBytes));
  const int64_t delay = sampleRate / 1000;
  const double full = sampleBytes == 1 ? 127.0 : 32767.0;
  for (int64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const int64_t at = i - (c == 0 ? 0 : delay);
      double value = at >= 0 ? voice[static_cast<size_t>(at)] * (c == 0 ? 1.0 : 0.8) : 0.0;
      // Room noise of about one step of a 16-bit sample.
      value += (uniform() - 0.5) * 3.0 / 32767.0;
      value = std::clamp(value, -1.0, 1.0);
      const long q = std::lround(value * full);
      const size_t p = static_cast<size_t>((i * channels + c) * sampleBytes);
      if (sampleBytes == 1) {
        pcm[p] = static_cast<uint8_t>(128 + q);
      } else {
        const uint16_t v = static_cast<uint16_t>(static_cast<int16_t>(q));
        pcm[p] = static_cast<uint8_t>(v);
        pcm[p + 1] = static_cast<uint8_t>(v >> 8);
      }
    }
  }
  return pcm;
}

}  // namespace quenby::bench
