#pragma once
// How close decoded PCM comes to the original: the signal-to-noise ratio of the whole, and the
// segmental one, the mean of the ratios of 20 ms frames, which weighs a quiet passage as much as a
// loud one (a listener hears the noise of the quiet passage; the whole-file figure hides it).

#include <cstddef>
#include <cstdint>

namespace quenby {

struct SignalQuality {
  double snr = 0;           // dB, over the whole
  double segmentalSnr = 0;  // dB, the mean over frames of 20 ms that hold any signal
};

// Fed the original and the decoded PCM piece by piece (interleaved, 8-bit unsigned or 16-bit
// little-endian signed, as in a WAV file; each piece whole frames). Errors below the PCM's own
// rounding (a twelfth of a step squared per sample) count as that rounding, so an exact frame has
// a finite ratio; frames of digital silence are left out, and a frame's ratio counts at least
// -10 dB, so that one frame of near silence cannot outweigh the rest.
class QualityMeter {
 public:
  QualityMeter(int bitsPerSample, int channels, uint32_t sampleRate);
  void Add(const uint8_t* original, const uint8_t* decoded, size_t bytes);
  SignalQuality Result() const;

 private:
  void EndFrame();

  bool m_wide;
  int64_t m_frameSamples;
  int64_t m_inFrame = 0;
  double m_frameSignal = 0;
  double m_frameError = 0;
  double m_signal = 0;
  double m_error = 0;
  int64_t m_samples = 0;
  double m_segmentSum = 0;
  int64_t m_segments = 0;
};

SignalQuality MeasureQuality(const uint8_t* original, const uint8_t* decoded, size_t bytes,
                             int bitsPerSample, int channels, uint32_t sampleRate);

}  // namespace quenby
