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
// 6 a block is searched again only when it came out larger than the nearest codes; from 7 on,
// also at lower prices after a fit, to spend the bytes left over. Beyond 64 survivors the
// search finds next to nothing more on speech or music.
struct EffortSetting {
  int beamWidth;
  int searches;
  bool refine;
};
constexpr EffortSetting kEfforts[kNwaMaxEffort + 1] = {{0, 0, false},  {2, 3, false},
                                                       {4, 3, false},  {6, 3, false},
                                                       {8, 3, false},  {12, 3, false},
                                                       {16, 3, false}, {32, 4, true},
                                                       {64, 5, true},  {128, 6, true}};

// The size and squared error of one way to code a block.
struct Tally {
  int64_t bits = 0;
  int64_t error = 0;
};

class BlockEncoder {
 public:
  explicit BlockEncoder(const NwaEncodeOptions& options)
      : m_opt(options),
        m_coding(CodingOf(options.compressionLevel)),
        m_wide(options.bitsPerSample == 16),
        m_range(m_wide ? 65536 : 256),
        m_effort(kEfforts[std::clamp(options.effort, 0, kNwaMaxEffort)]) {
    if (m_effort.beamWidth > 0) {
      m_search.emplace_back(options.compressionLevel, m_wide, options.useRunLength,
                            options.channels, m_effort.beamWidth);
      // About the error a bit buys with the finest step: a twelfth of its square, in 1/256.
      const int64_t step = int64_t{1} << (m_coding.diffShiftBase + 1);
      m_firstPrice = step * step * 256 / 12;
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
    // The search keeps 8 bytes per survivor and sample of a channel to trace its way back; a
    // block too long for that at this beam width keeps the nearest codes.
    const int64_t traced = int64_t{n} / channels * m_effort.beamWidth;
    if (!m_search.empty() && n > 0 && traced <= kMaxTraced) chosen = &Search(n, initial);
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

  // The nearest code, sample by sample; runs where samples equal their predictor exactly.
  void Greedy(int32_t n, const uint32_t initial[2], std::vector<BlockCode>& codes) const {
    const int channels = m_opt.channels;
    uint32_t predictor[2] = {initial[0], initial[1]};
    codes.clear();
    int c = 0;
    for (int32_t k = 0; k < n;) {
      if (m_opt.useRunLength) {
        const int32_t run = MatchingRun(k, std::min(n - k, kMaxRun), predictor, c);
        if (run > 0) {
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
      }
      const Choice best = Choose(predictor[c], m_targets[static_cast<size_t>(k)]);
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
  // those that take no more bytes than the nearest codes; failing that, the nearest codes.
  const std::vector<BlockCode>& Search(int32_t n, const uint32_t initial[2]) {
    const Tally greedy = Measure(m_greedy, initial);
    const int64_t budget = (greedy.bits + 7) / 8;
    Tally best = greedy;
    const std::vector<BlockCode>* chosen = &m_greedy;
    // Bisection on the price of a bit: 0 (the least error, whatever the size) first if the last
    // block fitted there, otherwise from the price that fitted the last block.
    int64_t price = m_price;
    int64_t fits = -1, tooBig = -1;  // the lowest price known to fit, the highest known not to
    for (int s = 0; s < m_effort.searches; ++s) {
      std::vector<BlockCode>& codes = chosen == &m_trial[0] ? m_trial[1] : m_trial[0];
      SearchAt(n, initial, price, codes);
      const Tally tally = Measure(codes, initial);
      if ((tally.bits + 7) / 8 <= budget) {
        if (tally.error < best.error || (tally.error == best.error && tally.bits < best.bits)) {
          best = tally;
          chosen = &codes;
        }
        fits = price;
        if (price == 0 || !m_effort.refine) break;
        price = tooBig < 0 ? price / 4 : tooBig + (price - tooBig) / 2;
      } else {
        tooBig = price;
        price = fits < 0 ? std::max(price * 4, m_firstPrice) : price + (fits - price) / 2;
      }
      if (fits >= 0 && tooBig >= 0 && fits - tooBig <= tooBig / 8 + 1) break;
    }
    // The next block starts a little below the price that fitted, so that the price comes down
    // again after a block that needed a high one; or above the highest that did not fit.
    m_price = fits >= 0 ? fits - fits / 4 : std::max(tooBig * 4, m_firstPrice);
    if (m_price < m_firstPrice / 16) m_price = 0;
    return *chosen;
  }

  // One search of every channel at `price` per bit, the channels' codes interleaved again and
  // neighbouring repeats joined into runs.
  void SearchAt(int32_t n, const uint32_t initial[2], int64_t price,
                std::vector<BlockCode>& codes) {
    const int channels = m_opt.channels;
    m_perSample.resize(static_cast<size_t>(n));
    for (int ch = 0; ch < channels && ch < n; ++ch) {
      m_search[0].Run(&m_targets[static_cast<size_t>(ch)], (n - ch + channels - 1) / channels,
                      channels, initial[ch], price, &m_perSample[static_cast<size_t>(ch)]);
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

  // Samples from `k` on that already equal their channel's predictor, at most `limit`.
  int32_t MatchingRun(int32_t k, int32_t limit, const uint32_t predictor[2], int c) const {
    int32_t run = 0;
    while (run < limit && m_targets[static_cast<size_t>(k + run)] == Heard(predictor[c])) {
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
  EffortSetting m_effort;
  std::vector<ChannelSearch> m_search;
  int64_t m_firstPrice = 0;  // the first price above 0 to try
  int64_t m_price = 0;       // the price of a bit the next block's search starts from
  std::vector<int32_t> m_targets;
  std::vector<BlockCode> m_greedy;
  std::vector<BlockCode> m_trial[2];
  std::vector<BlockCode> m_perSample;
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
