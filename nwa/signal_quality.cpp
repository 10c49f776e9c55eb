/*
 * Sums squared samples and squared differences to tell how far decoded PCM strays from the
 * original. Add fills the sums of one frame, EndFrame folds them into the whole-stream totals and
 * the sum of frame ratios, and Result turns both into decibels.
 */
#include "nwa/signal_quality.h"

#include <algorithm>
#include <cmath>

#include "nwa/bytes.h"

namespace quenby {

namespace {

constexpr double kRounding = 1.0 / 12.0;  // the mean squared error of rounding to a step
constexpr double kLowestFrame = -10.0;    // dB

}  // namespace

// At 44100 Hz stereo a frame is 882 * 2 = 1764 samples. The lower bounds keep it at 1 or more; at
// 0 the equality test in Add would never end a frame.
QualityMeter::QualityMeter(int bitsPerSample, int channels, uint32_t sampleRate)
    : m_wide(bitsPerSample == 16),
      m_frameSamples(std::max<int64_t>(1, int64_t{sampleRate} / 50) * std::max(channels, 1)) {}

void QualityMeter::Add(const uint8_t* original, const uint8_t* decoded, size_t bytes) {
  const size_t width = m_wide ? 2 : 1;
  for (size_t i = 0; i + width <= bytes; i += width) {
    double x, y;
    if (m_wide) {
      x = static_cast<int16_t>(LoadU16(original + i));
      y = static_cast<int16_t>(LoadU16(decoded + i));
    } else {
      x = static_cast<double>(original[i]) - 128.0;
      y = static_cast<double>(decoded[i]) - 128.0;
    }
    m_frameSignal += x * x;
    m_frameError += (x - y) * (x - y);
    if (++m_inFrame == m_frameSamples) EndFrame();
  }
}

void QualityMeter::EndFrame() {
  if (m_inFrame == 0) return;
  // For an exact frame of samples all at 1000 the ratio becomes 10 * log10(12000000), about 70.8
  // dB.
  const double error = std::max(m_frameError, kRounding * static_cast<double>(m_inFrame));
  if (m_frameSignal > 0) {
    m_segmentSum += std::max(kLowestFrame, 10.0 * std::log10(m_frameSignal / error));
    ++m_segments;
  }
  m_signal += m_frameSignal;
  m_error += m_frameError;
  m_samples += m_inFrame;
  m_inFrame = 0;
  m_frameSignal = 0;
  m_frameError = 0;
}

SignalQuality QualityMeter::Result() const {
  // The unfinished frame is closed on a copy, so Add can go on filling it afterwards.
  QualityMeter rest = *this;
  rest.EndFrame();
  SignalQuality q;
  const double error = std::max(rest.m_error, kRounding * static_cast<double>(rest.m_samples));
  if (rest.m_signal > 0 && error > 0) q.snr = 10.0 * std::log10(rest.m_signal / error);
  if (rest.m_segments > 0)
    q.segmentalSnr = rest.m_segmentSum / static_cast<double>(rest.m_segments);
  return q;
}

SignalQuality MeasureQuality(const uint8_t* original, const uint8_t* decoded, size_t bytes,
                             int bitsPerSample, int channels, uint32_t sampleRate) {
  QualityMeter meter(bitsPerSample, channels, sampleRate);
  meter.Add(original, decoded, bytes);
  return meter.Result();
}

}  // namespace quenby
