#include "nwa/encoder_target.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "nwa/nwa_header.h"

namespace quenby {

namespace {

constexpr int32_t kDefaultBlockFrames = 8192;
// Levels from the coarsest steps (the smallest streams) to the finest.
constexpr int32_t kLevelsCoarseFirst[] = {3, 2, 1, 0, 4, 5};
// The relative prices tried, 1/1024 of a block's mean squared error per bit: from 0 (the least
// error) to where nearly every sample is a repeat.
constexpr int32_t kHighestPrice = 1 << 22;
// The sample measured: a sixteenth of the stream, and at least this many frames of it.
constexpr int64_t kSampleFloorFrames = 65536;
// What the estimate aims beyond the target, so that the whole stream meets it the first time.
constexpr double kSizeMargin = 0.995;
constexpr double kQualityMargin = 0.1;  // dB
constexpr int kRetries = 7;

std::string Decibels(double db) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f dB", db);
  return text;
}

struct Estimate {
  int64_t bytes = 0;
  SignalQuality quality;
};

// Encodes pieces of the stream, spread evenly over it, and scales their size to the whole. Each
// piece is a block of its own; at a relative price the blocks do not depend on each other, so the
// pieces' codes are those the whole stream would get, but for where the block edges fall.
class Sampler {
 public:
  Sampler(const uint8_t* pcm, size_t pcmBytes, const NwaEncodeOptions& options)
      : m_options(options) {
    const int64_t sampleBytes = options.bitsPerSample / 8;
    m_frameBytes = sampleBytes * options.channels;
    const int64_t frames = static_cast<int64_t>(pcmBytes) / m_frameBytes;
    m_blockSamples = options.blockSamples == 0 ? int64_t{kDefaultBlockFrames} * options.channels
                                               : options.blockSamples;
    const int64_t blockFrames = m_blockSamples / options.channels;
    m_blocks = (frames * options.channels + m_blockSamples - 1) / m_blockSamples;
    const int64_t wanted = std::min(frames, std::max(frames / 16, kSampleFloorFrames));
    // Pieces as long as the blocks when there are enough of them, shorter for a short stream,
    // so that the sample still comes from all over it.
    int64_t piece =
        std::min(blockFrames, std::max<int64_t>(std::min<int64_t>(wanted, 1024), wanted / 64));
    const int64_t pieces = piece > 0 ? std::max<int64_t>(1, wanted / piece) : 0;
    m_pieces = pieces;
    m_pieceFrames = piece;
    for (int64_t i = 0; i < pieces && frames > 0; ++i) {
      const int64_t start = (frames - piece) * i / std::max<int64_t>(1, pieces - 1);
      const uint8_t* from = pcm + start * m_frameBytes;
      m_sample.insert(m_sample.end(), from, from + piece * m_frameBytes);
    }
    m_scale = m_sample.empty()
                  ? 0.0
                  : static_cast<double>(pcmBytes) / static_cast<double>(m_sample.size());
  }

  const Estimate& At(int32_t level, int32_t price) {
    const auto key = std::make_pair(level, price);
    auto found = m_cache.find(key);
    if (found != m_cache.end()) return found->second;
    NwaEncodeOptions o = m_options;
    o.compressionLevel = level;
    o.relativePrice = price;
    o.blockSamples = static_cast<int32_t>(m_pieceFrames * o.channels);
    Estimate e;
    std::vector<uint8_t> stream, decoded;
    if (!m_sample.empty() && EncodeNwa(m_sample.data(), m_sample.size(), o, stream, &decoded)) {
      // Each piece's table entry and initial values are its own; the whole stream has its own
      // number of them.
      const int64_t perBlock = 4 + o.channels * (o.bitsPerSample / 8);
      const int64_t codeBytes =
          static_cast<int64_t>(stream.size()) - kNwaHeaderSize - m_pieces * perBlock;
      e.bytes = kNwaHeaderSize + m_blocks * perBlock +
                static_cast<int64_t>(std::ceil(static_cast<double>(codeBytes) * m_scale));
      e.quality = MeasureQuality(m_sample.data(), decoded.data(), m_sample.size(), o.bitsPerSample,
                                 o.channels, o.sampleRate);
    } else {
      e.bytes = kNwaHeaderSize + m_blocks * 4;
    }
    return m_cache.emplace(key, e).first->second;
  }

 private:
  NwaEncodeOptions m_options;
  int64_t m_frameBytes = 1;
  int64_t m_blockSamples = 1;
  int64_t m_blocks = 0;
  int64_t m_pieces = 0;
  int64_t m_pieceFrames = 1;
  double m_scale = 0;
  std::vector<uint8_t> m_sample;
  std::map<std::pair<int32_t, int32_t>, Estimate> m_cache;
};

struct Choice {
  int32_t level = -1;
  int32_t price = 0;
  Estimate estimate;
};

// Along the line through the last two prices tried (in the logarithm of the price), kept within
// the prices known to meet and to miss: the price at `level` whose estimate comes closest to the
// target from the side that meets it. `excess` is above 0 where an estimate misses, and grows
// with the price for a quality, falls with it for a size.
template <typename Excess>
Choice SolvePrice(Sampler& sampler, int32_t level, bool bySize, double tolerance, Excess excess) {
  Choice c;
  c.level = level;
  const double at0 = excess(sampler.At(level, 0));
  if (bySize ? at0 <= 0 : at0 > 0) {
    // Price 0 fits the size already (the best this level does), or misses the quality already.
    if (!bySize) c.level = -1;
    c.estimate = sampler.At(level, 0);
    return c;
  }
  double meets = bySize ? -1 : 0, misses = bySize ? 0 : -1;
  double price = 1024, lastX = 0, lastE = at0;
  bool haveLast = false;
  for (int i = 0; i < 6; ++i) {
    const int32_t asked = static_cast<int32_t>(std::clamp(price, 1.0, double{kHighestPrice}));
    const double e = excess(sampler.At(level, asked));
    if (e <= 0) {
      meets = asked;
      if (e > -tolerance) break;
    } else {
      misses = asked;
      if (bySize && asked >= kHighestPrice) break;
    }
    const double x = std::log(static_cast<double>(asked));
    double slope = haveLast && std::abs(x - lastX) > 1e-6 ? (e - lastE) / (x - lastX)
                   : bySize                               ? -0.08
                                                          : 1.5;
    slope = bySize ? std::min(slope, -0.005) : std::max(slope, 0.05);
    double next = std::exp(x + (-tolerance / 2 - e) / slope);
    const double lo = bySize ? misses : meets, hi = bySize ? meets : misses;
    if (lo > 0 && hi > 0) {
      if (next <= lo || next >= hi) next = std::sqrt(lo * hi);
    } else if (lo > 0 && next <= lo) {
      next = lo * 8;
    } else if (hi > 0 && next >= hi) {
      next = hi / 8;
    }
    next = std::clamp(next, 1.0, double{kHighestPrice});
    if (std::abs(next - asked) < 1) break;
    lastX = x;
    lastE = e;
    haveLast = true;
    price = next;
  }
  const double found = meets;
  if (found < 0 || (bySize && found == 0 && excess(sampler.At(level, 0)) > 0)) {
    c.level = -1;
    return c;
  }
  c.price = static_cast<int32_t>(found);
  c.estimate = sampler.At(level, c.price);
  return c;
}

// The lowest relative price at `level` whose estimate fits `bytes` (prices grow, sizes fall).
Choice PriceForSize(Sampler& sampler, int32_t level, int64_t bytes) {
  return SolvePrice(sampler, level, true, 0.005, [&](const Estimate& e) {
    return std::log(static_cast<double>(e.bytes) / static_cast<double>(bytes));
  });
}

// The highest relative price at `level` whose estimate reaches `quality`.
Choice PriceForQuality(Sampler& sampler, int32_t level, double quality) {
  return SolvePrice(sampler, level, false, 0.1,
                    [&](const Estimate& e) { return quality - e.quality.segmentalSnr; });
}

bool EncodeAt(const uint8_t* pcm, size_t pcmBytes, NwaEncodeOptions o, int32_t level, int32_t price,
              std::vector<uint8_t>& stream, NwaTargetResult& result) {
  o.compressionLevel = level;
  o.relativePrice = price;
  std::vector<uint8_t> decoded;
  if (!EncodeNwa(pcm, pcmBytes, o, stream, &decoded)) return false;
  result.level = level;
  result.relativePrice = price;
  result.bytes = static_cast<int64_t>(stream.size());
  result.quality =
      MeasureQuality(pcm, decoded.data(), pcmBytes, o.bitsPerSample, o.channels, o.sampleRate);
  return true;
}

// No sample but the silent value (0 for 16-bit, 128 for 8-bit).
bool Silent(const uint8_t* pcm, size_t pcmBytes, int bitsPerSample) {
  for (size_t i = 0; i < pcmBytes; ++i) {
    const uint8_t silent = bitsPerSample == 8 ? 128 : 0;
    if (pcm[i] != silent) return false;
  }
  return true;
}

}  // namespace

int64_t SmallestNwaStream(int64_t samples, const NwaEncodeOptions& options) {
  const int64_t blockSamples = options.blockSamples == 0
                                   ? int64_t{kDefaultBlockFrames} * options.channels
                                   : options.blockSamples;
  if (blockSamples <= 0 || samples <= 0) return kNwaHeaderSize;
  const int64_t blocks = (samples + blockSamples - 1) / blockSamples;
  const int64_t perBlock = 4 + options.channels * (options.bitsPerSample / 8);
  const int64_t bitsPerBlock =
      options.useRunLength ? (blockSamples + 255) / 256 * 14 : blockSamples * 3;
  const int64_t last = samples - (blocks - 1) * blockSamples;
  const int64_t lastBits = options.useRunLength ? (last + 255) / 256 * 14 : last * 3;
  return kNwaHeaderSize + blocks * perBlock + (blocks - 1) * ((bitsPerBlock + 7) / 8) +
         (lastBits + 7) / 8;
}

Failure EncodeNwaToTarget(const uint8_t* pcm, size_t pcmBytes, const NwaEncodeOptions& options,
                          const NwaTarget& target, std::vector<uint8_t>& stream,
                          NwaTargetResult& result) {
  stream.clear();
  result = NwaTargetResult{};
  if (options.bitsPerSample != 8 && options.bitsPerSample != 16) {
    return MakeFailure(FailureKind::kUnsupported, "",
                       "a size or quality target for " + std::to_string(options.bitsPerSample) +
                           "-bit samples (only 8 and 16 bits are compressed)");
  }
  const int64_t sampleBytes = options.bitsPerSample / 8;
  const int64_t samples = static_cast<int64_t>(pcmBytes) / sampleBytes;
  std::vector<int32_t> levels;
  if (target.fixedLevel) {
    if (options.compressionLevel < 0 || options.compressionLevel > 5) {
      return MakeFailure(FailureKind::kUnsupported, "",
                         "a size or quality target at level " +
                             std::to_string(options.compressionLevel) +
                             " (targets choose among the levels 0 to 5)");
    }
    levels.push_back(options.compressionLevel);
  } else {
    levels.assign(std::begin(kLevelsCoarseFirst), std::end(kLevelsCoarseFirst));
  }

  const int64_t floor = SmallestNwaStream(samples, options);
  if (target.kind == NwaTarget::Kind::kSize) {
    if (target.bytes < floor) {
      return MakeFailure(FailureKind::kUnsupported, "",
                         "a stream of at most " + std::to_string(target.bytes) +
                             " bytes: no stream of these samples is smaller than " +
                             std::to_string(floor) + " bytes");
    }
  }
  if (target.kind == NwaTarget::Kind::kQuality && !(target.quality < 1000)) {
    return MakeFailure(FailureKind::kUnsupported, "",
                       "a segmental SNR of " + Decibels(target.quality));
  }

  if (target.kind == NwaTarget::Kind::kQuality && Silent(pcm, pcmBytes, options.bitsPerSample)) {
    // Digital silence (or nothing): every level gives it back exactly, and no frame has a ratio
    // to reach; the coarsest level is the smallest.
    if (!EncodeAt(pcm, pcmBytes, options, levels.front(), 0, stream, result)) {
      stream.clear();
      return MakeFailure(FailureKind::kTooLarge, "",
                         "the encoder could not make a stream of " + std::to_string(pcmBytes) +
                             " bytes of samples");
    }
    return {};
  }

  Sampler sampler(pcm, pcmBytes, options);
  // Candidates: the coarsest level that meets the target at the price 0 (the level a user would
  // pick), and the two finer ones priced up to it: a finer level's steps, paid for by bits it
  // leaves out where they buy least, tend to beat a coarser level at the same size.
  std::vector<Choice> candidates;
  size_t first = levels.size();
  for (size_t i = 0; i < levels.size(); ++i) {
    const Estimate& e = sampler.At(levels[i], 0);
    const bool meets = target.kind == NwaTarget::Kind::kSize
                           ? e.bytes <= target.bytes
                           : e.quality.segmentalSnr >= target.quality + kQualityMargin;
    if (target.kind == NwaTarget::Kind::kSize ? !meets : meets) {
      first = i;
      break;
    }
  }
  // For a size: the finest level that fits at price 0, and the two beyond it; for a quality: the
  // first that reaches it, and the next.
  size_t from = 0, to = levels.size();
  if (target.kind == NwaTarget::Kind::kSize) {
    from = first == 0 ? 0 : first - 1;
    to = std::min(levels.size(), first + 2);
    if (first == levels.size()) from = levels.size() - 1;
  } else {
    from = first;
    to = std::min(levels.size(), first + 2);
  }
  for (size_t i = from; i < to; ++i) {
    Choice c =
        target.kind == NwaTarget::Kind::kSize
            ? PriceForSize(sampler, levels[i],
                           std::max(floor, static_cast<int64_t>(static_cast<double>(target.bytes) *
                                                                kSizeMargin)))
            : PriceForQuality(sampler, levels[i], target.quality + kQualityMargin);
    if (c.level >= 0) candidates.push_back(c);
  }
  auto better = [&](const Choice& a, const Choice& b) {
    if (target.kind == NwaTarget::Kind::kSize) {
      return a.estimate.quality.segmentalSnr > b.estimate.quality.segmentalSnr;
    }
    return a.estimate.bytes < b.estimate.bytes;
  };
  std::sort(candidates.begin(), candidates.end(), better);

  // The whole stream, from the best candidate on; the price moved until it meets the target.
  NwaTargetResult best;
  int64_t smallest = std::numeric_limits<int64_t>::max();
  double finest = -std::numeric_limits<double>::infinity();
  // A stream that meets the target but leaves much of it unused is encoded again nearer to it
  // (a lower price for a size, a higher one for a quality), a few times at most.
  std::vector<uint8_t> kept;
  bool have = false;
  auto settle = [&](const NwaTargetResult& r) {
    if (!have ||
        (target.kind == NwaTarget::Kind::kSize ? r.quality.segmentalSnr > best.quality.segmentalSnr
                                               : r.bytes < best.bytes)) {
      best = r;
      kept.swap(stream);
      have = true;
    }
  };
  // On the whole stream the figure (the size, or the segmental SNR) is taken as a straight line
  // in the logarithm of the price: each encoding moves the price along the line through the last
  // two, kept within the prices known to meet the target and known to miss it.
  const bool bySize = target.kind == NwaTarget::Kind::kSize;
  for (const Choice& c : candidates) {
    if (have) break;
    // The figure, in a scale where higher is further from meeting the target.
    auto excess = [&](const NwaTargetResult& r) {
      return bySize ? std::log(static_cast<double>(r.bytes) / static_cast<double>(target.bytes))
                    : target.quality - r.quality.segmentalSnr;
    };
    double meets = -1, misses = -1;  // prices known to meet the target and to miss it
    double price = c.price, lastPrice = -1, lastExcess = 0;
    for (int attempt = 0; attempt < kRetries; ++attempt) {
      const int32_t asked = static_cast<int32_t>(std::clamp(price, 0.0, double{kHighestPrice}));
      NwaTargetResult r;
      if (!EncodeAt(pcm, pcmBytes, options, c.level, asked, stream, r)) {
        stream.clear();
        return MakeFailure(FailureKind::kTooLarge, "",
                           "the encoder could not make a stream of " + std::to_string(pcmBytes) +
                               " bytes of samples");
      }
      smallest = std::min(smallest, r.bytes);
      finest = std::max(finest, r.quality.segmentalSnr);
      const double e = excess(r);
      if (e <= 0) {
        settle(r);
        meets = meets < 0
                    ? asked
                    : (bySize ? std::min<double>(meets, asked) : std::max<double>(meets, asked));
        // Close enough: within 2 % of the size, or 0.3 dB of the quality.
        if ((bySize ? e > std::log(0.98) : e > -0.3) || (bySize && asked == 0)) break;
      } else {
        misses = misses < 0
                     ? asked
                     : (bySize ? std::max<double>(misses, asked) : std::min<double>(misses, asked));
        if (bySize ? asked >= kHighestPrice : asked == 0) break;
      }
      // The aim: a little inside the target.
      const double aim = bySize ? std::log(0.993) : -0.1;
      if (attempt == 0) {
        // The sample's curve, moved by how far the whole stream lay from the sample's estimate,
        // gives the next price without guessing a slope.
        const Estimate& guess = sampler.At(c.level, asked);
        Choice again;
        if (bySize) {
          const double off = static_cast<double>(r.bytes) / static_cast<double>(guess.bytes);
          again =
              PriceForSize(sampler, c.level,
                           static_cast<int64_t>(static_cast<double>(target.bytes) * 0.993 / off));
        } else {
          const double off = r.quality.segmentalSnr - guess.quality.segmentalSnr;
          again = PriceForQuality(sampler, c.level, target.quality + 0.1 - off);
        }
        if (again.level >= 0 && again.price != asked) {
          lastPrice = asked;
          lastExcess = e;
          price = again.price;
          continue;
        }
      }
      const double x = std::log(std::max<double>(asked, 16));
      double slope;  // of the excess against the logarithm of the price
      if (lastPrice >= 0 && std::abs(x - std::log(std::max(lastPrice, 16.0))) > 1e-6) {
        slope = (e - lastExcess) / (x - std::log(std::max(lastPrice, 16.0)));
      } else {
        slope = bySize ? -0.08 : 1.5;  // typical of speech and music at levels 0 to 3
      }
      // The size falls and the missing quality grows as the price rises.
      slope = bySize ? std::min(slope, -0.005) : std::max(slope, 0.05);
      double next = std::exp(x + (aim - e) / slope);
      // Within the bracket, or its middle (in the logarithm) when the line leaves it.
      const double lo = bySize ? misses : meets, hi = bySize ? meets : misses;
      if (lo >= 0 && hi >= 0) {
        if (next <= lo || next >= hi) next = std::sqrt(std::max(lo, 16.0) * std::max(hi, 16.0));
      } else if (lo >= 0 && next <= lo) {
        next = lo * 4;
      } else if (hi >= 0 && next >= hi) {
        next = hi / 4;
      }
      next = std::clamp(next, 0.0, double{kHighestPrice});
      if (!bySize && next < 16) next = 0;
      // Nothing met yet and one encoding left: the end of the scale, which meets the target
      // whenever this level can.
      if (!have && attempt == kRetries - 2) next = bySize ? double{kHighestPrice} : 0.0;
      if (std::abs(next - asked) < 1) break;
      lastPrice = asked;
      lastExcess = e;
      price = next;
    }
  }
  if (have) {
    stream.swap(kept);
    result = best;
    return {};
  }
  stream.clear();
  if (target.kind == NwaTarget::Kind::kSize) {
    if (smallest == std::numeric_limits<int64_t>::max()) {
      const int32_t coarsest = levels.front();
      smallest = sampler.At(coarsest, kHighestPrice).bytes;
    }
    return MakeFailure(FailureKind::kUnsupported, "",
                       "a stream of at most " + std::to_string(target.bytes) +
                           " bytes: the smallest reachable is about " + std::to_string(smallest) +
                           " bytes");
  }
  if (!std::isfinite(finest)) {
    const int32_t finestLevel = levels.back();
    NwaTargetResult r;
    if (EncodeAt(pcm, pcmBytes, options, finestLevel, 0, stream, r)) {
      finest = r.quality.segmentalSnr;
    }
    stream.clear();
  }
  return MakeFailure(FailureKind::kUnsupported, "",
                     "a segmental SNR of " + Decibels(target.quality) + ": the best reachable is " +
                         Decibels(finest) + (target.fixedLevel ? " at this level" : " (level 5)"));
}

}  // namespace quenby
