#include "nwa/encoder.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

#include "nwa/bytes.h"
#include "nwa/encoder_codes.h"
#include "nwa/encoder_search.h"

namespace quenby {

namespace {

using nwa_encoder::BitsOf;
using nwa_encoder::BlockCode;
using nwa_encoder::ChannelSearch;
using nwa_encoder::CodingOf;
using nwa_encoder::kMaxRun;
using nwa_encoder::LevelCoding;

// The highest price of a bit a frame may get: the search's costs (up to 14 bits and a squared
// error of 2^32 * 256 a sample) then stay within 64 bits over the longest block of 2^20 frames.
constexpr int64_t kHighestPrice = int64_t{1} << 38;
constexpr double kHighestBitPrice = static_cast<double>(kHighestPrice);

// The most survivor steps a block's search may trace (128 MiB at 8 bytes each): the default block
// at the widest beam needs 8 MiB.
constexpr int64_t kMaxTraced = int64_t{1} << 24;

// Least significant bit first, as the decoder reads.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : m_out(out) {}
  void Put(uint32_t value, int width) {
    m_acc |= static_cast<uint64_t>(value & ((1u << width) - 1)) << m_count;
    m_count += width;
    while (m_count >= 8) {
      m_out.push_back(static_cast<uint8_t>(m_acc));
      m_acc >>= 8;
      m_count -= 8;
    }
  }
  void Finish() {
    if (m_count > 0) m_out.push_back(static_cast<uint8_t>(m_acc));
    m_acc = 0;
    m_count = 0;
  }

 private:
  std::vector<uint8_t>& m_out;
  uint64_t m_acc = 0;
  int m_count = 0;
};

// One code for one sample, with the predictor it leaves behind.
struct Choice {
  int code = 0;        // 0 repeat, 1..6 difference, 7 escape
  int flag = 0;        // escape only: 1 sets the predictor to zero
  uint32_t field = 0;  // sign-and-magnitude difference field
  int fieldWidth = 0;
  uint32_t predictor = 0;
  int64_t error = std::numeric_limits<int64_t>::max();
  int bits = std::numeric_limits<int>::max();

  bool BetterThan(const Choice& other) const {
    return error < other.error || (error == other.error && bits < other.bits);
  }
};

// Beam width, and searches per block (each at its own price of a bit), by effort. Up to effort
// 6 a block is searched again only when it came out larger than the budget; effort 7 also at
// lower prices after a fit, to spend the bytes left over. Beyond that the search found nothing
// measurable on speech or music (under 0.01 dB for 32 and 48 survivors, at twice and three times
// the work), so efforts 8 and 9 are effort 7.
struct EffortSetting {
  int beamWidth;
  int searches;
  bool refine;
};
constexpr int32_t kWidestEffort = 7;
constexpr EffortSetting kEfforts[kWidestEffort + 1] = {{0, 0, false},  {2, 3, false},
                                                       {4, 3, false},  {6, 3, false},
                                                       {8, 3, false},  {12, 3, false},
                                                       {16, 3, false}, {24, 4, true}};

// The size and squared error of one way to code a block.
struct Tally {
  int64_t bits = 0;
  int64_t error = 0;
};

// One effort's search, with the price of a bit its next block starts from.
struct Rung {
  EffortSetting setting;
  ChannelSearch search;
  int64_t firstPrice;  // the first price above 0 to try
  int64_t price;
};

class BlockEncoder {
 public:
  explicit BlockEncoder(const NwaEncodeOptions& options)
      : m_opt(options),
        m_coding(CodingOf(options.compressionLevel)),
        m_wide(options.bitsPerSample == 16),
        m_range(m_wide ? 65536 : 256) {
    // About the error a bit buys with the finest step: a twelfth of its square, in 1/256.
    const int64_t step = int64_t{1} << (m_coding.diffShiftBase + 1);
    const int64_t firstPrice = step * step * 256 / 12;
    const int32_t effort = std::clamp(options.effort, 0, kWidestEffort);
    if (options.relativePrice >= 0) {
      // One search per block at the block's own price; effort 0 keeps one way through it.
      const int width = std::max(kEfforts[effort].beamWidth, 1);
      m_rungs.push_back(Rung{EffortSetting{width, 1, false},
                             ChannelSearch(options.compressionLevel, m_wide, options.useRunLength,
                                           options.channels, width),
                             firstPrice, 0});
      return;
    }
    // Every effort up to the one asked for, each searching within the bytes of the one below:
    // so a higher effort never makes a block larger or its error larger than a lower one does.
    for (int32_t e = 1; e <= effort; ++e) {
      m_rungs.push_back(Rung{kEfforts[e],
                             ChannelSearch(options.compressionLevel, m_wide, options.useRunLength,
                                           options.channels, kEfforts[e].beamWidth),
                             firstPrice, 0});
    }
  }

  // Encodes the n samples at `pcm` as one block, appended to `out`; the samples a decoder makes
  // of it go to `reconstruction` (room for n samples), when given.
  void Encode(const uint8_t* pcm, int32_t n, std::vector<uint8_t>& out, uint8_t* reconstruction) {
    const int channels = m_opt.channels;
    uint32_t initial[2] = {0, 0};
    m_pcm = pcm;
    m_targets.resize(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) m_targets[static_cast<size_t>(k)] = Target(k);
    for (int ch = 0; ch < channels && ch < n; ++ch) initial[ch] = Raw(ch);
    Greedy(n, initial, m_greedy);
    const std::vector<BlockCode>* chosen = &m_greedy;
    if (n > 0 && !m_rungs.empty()) {
      Tally best = Measure(m_greedy, initial);
      for (Rung& rung : m_rungs) {
        // The search keeps 8 bytes per survivor and sample of a channel to trace its way back;
        // a block too long for that at this beam width keeps what the narrower beams found.
        if (int64_t{n} / channels * rung.setting.beamWidth > kMaxTraced) break;
        if (m_opt.relativePrice >= 0) {
          chosen = &Priced(rung, n, initial, best);
        } else {
          chosen = &Search(rung, n, initial, *chosen, best);
        }
      }
    }
    Write(*chosen, initial, out, reconstruction);
  }

 private:
  // The sample's bits as the decoder loads an initial value: unsigned, 8 or 16 bits.
  uint32_t Raw(int64_t i) const {
    if (m_wide) return LoadU16(m_pcm + i * 2);
    return m_pcm[i];
  }
  // A sample as a listener hears it: signed for 16-bit PCM, unsigned for 8-bit PCM. Errors are
  // measured there, so a difference that wraps past the end of the range counts as the jump it is.
  int32_t Target(int64_t i) const {
    return m_wide ? static_cast<int16_t>(Raw(i)) : static_cast<int32_t>(Raw(i));
  }
  int32_t Heard(uint32_t predictor) const {
    return m_wide ? static_cast<int16_t>(predictor & 0xFFFF)
                  : static_cast<int32_t>(predictor & 0xFF);
  }

  // The nearest code, sample by sample. Where the nearest code is a repeat, neighbouring repeats
  // are joined into runs: the samples come out the same, in fewer bits.
  void Greedy(int32_t n, const uint32_t initial[2], std::vector<BlockCode>& codes) const {
    const int channels = m_opt.channels;
    uint32_t predictor[2] = {initial[0], initial[1]};
    codes.clear();
    int c = 0;
    for (int32_t k = 0; k < n;) {
      const Choice best = Choose(predictor[c], m_targets[static_cast<size_t>(k)]);
      if (m_opt.useRunLength && best.code == 0) {
        const int32_t run =
            1 + RepeatingRun(k + 1, std::min(n - k, kMaxRun) - 1, predictor, c ^ (channels - 1));
        // A 14-bit long run pays off from 7 samples on; below that, runs of up to 3 samples
        // (6 bits) and single repeats (4 bits) are cheaper.
        const int32_t take = run >= 7 ? run : std::min(run, 3);
        BlockCode repeat;
        repeat.samples = take;
        codes.push_back(repeat);
        k += take;
        if (take % 2 != 0) c ^= channels - 1;
        continue;
      }
      BlockCode code;
      code.code = static_cast<uint8_t>(best.code);
      code.flag = static_cast<uint8_t>(best.flag);
      if (best.code != 0 && best.flag == 0) {
        code.field = static_cast<uint8_t>(best.field);
        code.fieldWidth = static_cast<uint8_t>(best.fieldWidth);
      }
      code.predictor = best.predictor;
      codes.push_back(code);
      predictor[c] = best.predictor;
      ++k;
      c ^= channels - 1;
    }
  }

  // Searches each channel at a few prices of a bit and keeps the way with the least error among
  // those that take no more bytes than `current` (the narrower beams' codes, or the nearest
  // codes), whose size and error `best` holds; failing that, `current`.
  const std::vector<BlockCode>& Search(Rung& rung, int32_t n, const uint32_t initial[2],
                                       const std::vector<BlockCode>& current, Tally& best) {
    const int64_t budget = (best.bits + 7) / 8;
    const std::vector<BlockCode>* chosen = &current;
    // Bisection on the price of a bit: 0 (the least error, whatever the size) first if the last
    // block fitted there, otherwise from the price that fitted the last block.
    int64_t price = rung.price;
    int64_t fits = -1, tooBig = -1;  // the lowest price known to fit, the highest known not to
    for (int s = 0; s < rung.setting.searches; ++s) {
      // A trial buffer that holds neither the codes chosen so far nor `current`.
      std::vector<BlockCode>* codes = &m_trial[0];
      for (std::vector<BlockCode>& trial : m_trial) {
        if (&trial != chosen && &trial != &current) codes = &trial;
      }
      SearchAt(rung.search, n, initial, price, *codes);
      const Tally tally = Measure(*codes, initial);
      if ((tally.bits + 7) / 8 <= budget) {
        if (tally.error < best.error || (tally.error == best.error && tally.bits < best.bits)) {
          best = tally;
          chosen = codes;
        }
        fits = price;
        if (price == 0 || !rung.setting.refine) break;
        price = tooBig < 0 ? price / 4 : tooBig + (price - tooBig) / 2;
      } else {
        tooBig = price;
        price = fits < 0 ? std::max(std::min(price, kHighestPrice / 4) * 4, rung.firstPrice)
                         : price + (fits - price) / 2;
      }
      if (fits >= 0 && tooBig >= 0 && fits - tooBig <= tooBig / 8 + 1) break;
    }
    // The next block starts a little below the price that fitted, so that the price comes down
    // again after a block that needed a high one; or above the highest that did not fit.
    // Blocks that never fit would raise it without end: it stops where a bit outweighs any error.
    rung.price = fits >= 0 ? fits - fits / 4
                           : std::max(std::min(tooBig, kHighestPrice / 4) * 4, rung.firstPrice);
    if (rung.price < rung.firstPrice / 16) rung.price = 0;
    return *chosen;
  }

  // Frames of 20 ms, in samples of one channel: the stretches a listener (and the segmental
  // SNR) judges on their own.
  int32_t FrameLength() const {
    return static_cast<int32_t>(std::max<uint32_t>(1, m_opt.sampleRate / 50));
  }

  // One search at each frame's own price of a bit: `relativePrice` / 1024 of the mean squared
  // error of the frame's nearest codes, so that every frame gives up the same share of its own
  // error for a bit, loud or quiet. Keeps the nearest codes only where they are no larger and
  // no worse.
  const std::vector<BlockCode>& Priced(Rung& rung, int32_t n, const uint32_t initial[2],
                                       Tally& best) {
    const int channels = m_opt.channels;
    const int64_t frameSamples = int64_t{FrameLength()} * channels;
    const size_t frames = static_cast<size_t>((n + frameSamples - 1) / frameSamples);
    m_frameError.assign(frames, 0.0);
    {
      const int flip = channels - 1;
      uint32_t predictor[2] = {initial[0], initial[1]};
      int c = 0;
      int64_t k = 0;
      for (const BlockCode& code : m_greedy) {
        if (code.code != 0) predictor[c] = code.predictor;
        for (int32_t r = 0; r < code.samples && k < n; ++r, ++k) {
          const double e = m_targets[static_cast<size_t>(k)] - Heard(predictor[c]);
          m_frameError[static_cast<size_t>(k / frameSamples)] += e * e;
          c ^= flip;
        }
      }
    }
    m_framePrice.resize(frames);
    for (size_t f = 0; f < frames; ++f) {
      const int64_t samples =
          std::min<int64_t>(frameSamples, n - static_cast<int64_t>(f) * frameSamples);
      // Below the PCM's own rounding an error buys nothing a listener hears.
      const double mse = std::max(m_frameError[f] / static_cast<double>(samples), 1.0 / 12.0);
      const double perBit = static_cast<double>(m_opt.relativePrice) / 1024.0 * mse * 256.0;
      m_framePrice[f] = static_cast<int64_t>(std::min(perBit, kHighestBitPrice));
    }
    SearchAt(rung.search, n, initial, 0, m_trial[0], m_framePrice.data());
    const Tally tally = Measure(m_trial[0], initial);
    if ((best.bits + 7) / 8 <= (tally.bits + 7) / 8 && best.error <= tally.error) return m_greedy;
    best = tally;
    return m_trial[0];
  }

  // One search of every channel at `price` per bit, the channels' codes interleaved again and
  // neighbouring repeats joined into runs.
  void SearchAt(ChannelSearch& search, int32_t n, const uint32_t initial[2], int64_t price,
                std::vector<BlockCode>& codes, const int64_t* framePrices = nullptr) {
    const int channels = m_opt.channels;
    m_perSample.resize(static_cast<size_t>(n));
    for (int ch = 0; ch < channels && ch < n; ++ch) {
      if (framePrices != nullptr) search.PriceByFrame(framePrices, FrameLength());
      search.Run(&m_targets[static_cast<size_t>(ch)], (n - ch + channels - 1) / channels, channels,
                 initial[ch], price, &m_perSample[static_cast<size_t>(ch)]);
    }
    codes.clear();
    for (int32_t k = 0; k < n;) {
      const BlockCode& code = m_perSample[static_cast<size_t>(k)];
      if (code.code != 0 || !m_opt.useRunLength) {
        codes.push_back(code);
        ++k;
        continue;
      }
      int32_t run = 1;
      while (k + run < n && m_perSample[static_cast<size_t>(k + run)].code == 0) ++run;
      k += run;
      while (run > 0) {
        BlockCode repeat;
        repeat.samples = run >= 7 ? std::min(run, kMaxRun) : std::min(run, 3);
        run -= repeat.samples;
        codes.push_back(repeat);
      }
    }
  }

  // Bits and squared error of a block coded with `codes`.
  Tally Measure(const std::vector<BlockCode>& codes, const uint32_t initial[2]) const {
    Tally t;
    const int flip = m_opt.channels - 1;
    uint32_t predictor[2] = {initial[0], initial[1]};
    int c = 0;
    size_t k = 0;
    for (const BlockCode& code : codes) {
      t.bits += BitsOf(code, m_opt.useRunLength);
      if (code.code != 0) predictor[c] = code.predictor;
      for (int32_t r = 0; r < code.samples; ++r, ++k) {
        const int64_t e = m_targets[k] - Heard(predictor[c]);
        t.error += e * e;
        c ^= flip;
      }
    }
    return t;
  }

  // Writes the block: initial values, then the codes; and the samples a decoder makes of it.
  void Write(const std::vector<BlockCode>& codes, const uint32_t initial[2],
             std::vector<uint8_t>& out, uint8_t* reconstruction) const {
    const int channels = m_opt.channels;
    for (int ch = 0; ch < channels; ++ch) {
      out.push_back(static_cast<uint8_t>(initial[ch]));
      if (m_wide) out.push_back(static_cast<uint8_t>(initial[ch] >> 8));
    }
    BitWriter bits(out);
    uint32_t predictor[2] = {initial[0], initial[1]};
    int c = 0;
    for (const BlockCode& code : codes) {
      bits.Put(code.code, 3);
      if (code.code == 0) {
        if (m_opt.useRunLength) PutRunLength(bits, code.samples);
      } else if (code.code == 7) {
        bits.Put(code.flag, 1);
        if (code.flag == 0) bits.Put(code.field, code.fieldWidth);
      } else {
        bits.Put(code.field, code.fieldWidth);
      }
      if (code.code != 0) predictor[c] = code.predictor;
      for (int32_t r = 0; r < code.samples; ++r) {
        if (reconstruction != nullptr) {
          if (m_wide) {
            StoreU16(reconstruction, static_cast<uint16_t>(predictor[c]));
            reconstruction += 2;
          } else {
            *reconstruction++ = static_cast<uint8_t>(predictor[c]);
          }
        }
        c ^= channels - 1;
      }
    }
    bits.Finish();
  }

  // Samples from `k` on whose nearest code is a repeat of their channel's predictor, at most
  // `limit`. A repeat leaves the predictors as they are, so each sample is judged against them.
  int32_t RepeatingRun(int32_t k, int32_t limit, const uint32_t predictor[2], int c) const {
    int32_t run = 0;
    while (run < limit && Choose(predictor[c], m_targets[static_cast<size_t>(k + run)]).code == 0) {
      ++run;
      c ^= m_opt.channels - 1;
    }
    return run;
  }

  // The run length field of a repeat code for `samples` samples (1 to 256).
  static void PutRunLength(BitWriter& bits, int32_t samples) {
    const uint32_t r = static_cast<uint32_t>(samples - 1);
    if (r == 0) {
      bits.Put(0, 1);
    } else if (r <= 2) {
      bits.Put(1, 1);
      bits.Put(r, 2);
    } else {
      bits.Put(1, 1);
      bits.Put(3, 2);
      bits.Put(r, 8);
    }
  }

  // Tries the magnitudes around the ideal one for a field of `width` bits and `shift`, towards
  // `difference`, keeping the best in `best`.
  void TryDifference(Choice& best, int code, int flag, int width, int shift, uint32_t predictor,
                     int32_t target, int32_t difference, int bits) const {
    const uint32_t maxMagnitude = (1u << (width - 1)) - 1;
    const bool negative = difference < 0;
    const uint32_t wanted = static_cast<uint32_t>(std::abs(difference));
    const uint32_t low = std::min(wanted >> shift, maxMagnitude);
    const uint32_t high = std::min(low + 1, maxMagnitude);
    for (uint32_t m : {low, high}) {
      const uint32_t delta = m << shift;
      Choice candidate;
      candidate.code = code;
      candidate.flag = flag;
      candidate.field = m | (negative && m != 0 ? 1u << (width - 1) : 0u);
      candidate.fieldWidth = width;
      candidate.predictor = negative ? predictor - delta : predictor + delta;
      candidate.error = std::abs(static_cast<int64_t>(Heard(candidate.predictor)) - target);
      candidate.bits = bits;
      if (candidate.BetterThan(best)) best = candidate;
    }
  }

  // The code that brings the decoder's predictor closest to `target`; on a tie, the shortest.
  Choice Choose(uint32_t predictor, int32_t target) const {
    const int repeatBits = m_opt.useRunLength ? 4 : 3;
    Choice best;
    best.code = 0;
    best.predictor = predictor;
    best.error = std::abs(static_cast<int64_t>(Heard(predictor)) - target);
    best.bits = repeatBits;
    if (best.error == 0) return best;

    Choice zero;
    zero.code = 7;
    zero.flag = 1;
    zero.predictor = 0;
    zero.error = std::abs(static_cast<int64_t>(target));
    zero.bits = 4;
    if (zero.BetterThan(best)) best = zero;

    // The way there the other way round the range can be shorter; the decoder's predictor
    // wraps, so both directions are real options.
    const int32_t direct = target - Heard(predictor);
    const int32_t around = direct > 0 ? direct - m_range : direct + m_range;
    for (int32_t difference : {direct, around}) {
      for (int t = 1; t <= 6; ++t) {
        TryDifference(best, t, 0, m_coding.diffWidth, m_coding.diffShiftBase + t, predictor, target,
                      difference, 3 + m_coding.diffWidth);
      }
      TryDifference(best, 7, 0, m_coding.escapeWidth, m_coding.escapeShift, predictor, target,
                    difference, 4 + m_coding.escapeWidth);
    }
    return best;
  }

  const NwaEncodeOptions m_opt;
  const uint8_t* m_pcm = nullptr;  // the block being encoded
  LevelCoding m_coding;
  bool m_wide;
  int32_t m_range;
  std::vector<Rung> m_rungs;  // the efforts searched, narrowest beam first
  std::vector<int32_t> m_targets;
  std::vector<BlockCode> m_greedy;
  std::vector<BlockCode> m_trial[3];
  std::vector<BlockCode> m_perSample;
  std::vector<double> m_frameError;   // squared error of the nearest codes, frame by frame
  std::vector<int64_t> m_framePrice;  // the price of a bit, frame by frame
};

}  // namespace

struct NwaBlockEncoder::Impl {
  explicit Impl(const NwaEncodeOptions& options) : encoder(options) {}
  BlockEncoder encoder;
};

NwaBlockEncoder::NwaBlockEncoder(const NwaEncodeOptions& options)
    : m_impl(std::make_unique<Impl>(options)) {}

NwaBlockEncoder::~NwaBlockEncoder() = default;

void NwaBlockEncoder::Encode(const uint8_t* pcm, int32_t samples, std::vector<uint8_t>& out,
                             uint8_t* reconstruction) {
  m_impl->encoder.Encode(pcm, samples, out, reconstruction);
}

}  // namespace quenby
