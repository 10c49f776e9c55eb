/*
 * Synthesises PCM frame by frame: the frame index selects a note with its pitch and envelope,
 * three harmonics are summed into one voice, and each channel gets that voice at its own gain plus
 * its own hiss. Only the oscillator phases and the noise state carry over between frames, so
 * frames have to be generated in order.
 */
#include "bench/music.h"

#include <cmath>

#include "nwa/bytes.h"

namespace quenby::bench {

std::vector<uint8_t> MakeMusic(int channels, int bitsPerSample, uint32_t sampleRate, int64_t frames,
                               uint32_t seed) {
  const int sampleBytes = bitsPerSample / 8;
  std::vector<uint8_t> pcm(static_cast<size_t>(frames * channels * sampleBytes));
  uint32_t noise = seed * 2654435761u + 1;
  const double rate = sampleRate;
  const double twoPi = 6.283185307179586;
  // A note every quarter second, its pitch walking a pentatonic scale; every eighth bar a rest.
  const double scale[] = {0, 2, 4, 7, 9, 12, 14, 16};
  const int64_t noteFrames = sampleRate / 4;
  double phase[3] = {0, 0, 0};
  for (int64_t f = 0; f < frames; ++f) {
    const int64_t note = f / noteFrames;
    const double t = static_cast<double>(f % noteFrames) / rate;
    // Sixteen notes make a bar; at 44.1 kHz the first rest covers notes 112 to 127, seconds 28 to
    // 32.
    const bool rest = (note / 16) % 8 == 7;
    const uint32_t pick = static_cast<uint32_t>(note) * 2246822519u ^ seed;
    const double semitone = scale[(pick >> 7) % 8] + 12.0 * ((pick >> 11) % 2);
    const double base = 110.0 * std::pow(2.0, semitone / 12.0);
    const double vibrato = 1.0 + 0.003 * std::sin(twoPi * 5.0 * static_cast<double>(f) / rate);
    const double envelope = rest ? 0.0 : std::exp(-3.0 * t) * std::min(1.0, t * 200.0);
    double voice = 0;
    for (int h = 0; h < 3; ++h) {
      // Accumulating the phase, rather than computing it from f, keeps the wave free of jumps when
      // the pitch changes.
      phase[h] += twoPi * base * (h + 1) * vibrato / rate;
      if (phase[h] > twoPi) phase[h] -= twoPi;
      voice += std::sin(phase[h]) / (h + 1);
    }
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      const double hiss = rest ? 0.0 : (static_cast<double>(noise >> 16) / 65536.0 - 0.5) * 0.004;
      const double pan = c == 0 ? 1.0 : 0.85;
      // The harmonics sum to at most 1 + 1/2 + 1/3, about 1.83, so the peak stays near 0.83 and
      // the scaled sample cannot overflow.
      const double value = 0.45 * envelope * voice * pan + hiss;  // within [-1, 1]
      const size_t at = static_cast<size_t>((f * channels + c) * sampleBytes);
      if (sampleBytes == 1) {
        pcm[at] = static_cast<uint8_t>(128 + static_cast<int>(std::lround(value * 127.0)));
      } else {
        StoreU16(&pcm[at],
                 static_cast<uint16_t>(static_cast<int16_t>(std::lround(value * 32767.0))));
      }
    }
  }
  return pcm;
}

}  // namespace quenby::bench
