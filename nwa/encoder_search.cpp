#include "nwa/encoder_search.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace quenby::nwa_encoder {

namespace {

// Candidates one survivor can offer: a repeat, the escape to zero, and up to three magnitudes
// for each of the six difference codes and the escape.
constexpr int kOffersPerSurvivor = 2 + 7 * 3;

constexpr uint8_t kZeroCode = 8;

// Up to this many survivors a scan of them all finds a predictor value faster than a table.
constexpr int kNarrowWidth = 16;

// A predictor value no survivor holds: predictors are kept to their low 8 or 16 bits.
constexpr uint32_t kNoPredictor = 0xFFFFFFFFu;

// Marks a survivor whose last code was a repeat, so that a further repeat can join its run.
constexpr uint32_t kRepeating = 1u << 20;

}  // namespace

ChannelSearch::ChannelSearch(int32_t level, bool wide, bool useRunLength, int channels,
                             int beamWidth)
    : coding_(CodingOf(level)),
      wide_(wide),
      useRunLength_(useRunLength),
      runBits_(channels == 1 ? 1 : 2),
      width_(std::clamp(beamWidth, 1, 4096)),
      rangeMask_(wide ? 0xFFFFu : 0xFFu) {
  predictor_.resize(width_);
  cost_.resize(width_);
  nextPredictor_.resize(width_);
  nextCost_.resize(width_);
  nextParent_.resize(width_);
  nextCode_.resize(width_);
  nextField_.resize(width_);
  heap_.resize(width_);
  heapPos_.resize(width_);
  // Room for every offer of a step at most half full, so probing stays short.
  int bits = 6;
  while ((1 << bits) < 2 * kOffersPerSurvivor * width_) ++bits;
  table_.assign(size_t{1} << bits, Entry{0, 0, 0});
  tableMask_ = (1u << bits) - 1;
  tableShift_ = 32 - bits;
}

void ChannelSearch::SwapHeap(int a, int b) {
  std::swap(heap_[a], heap_[b]);
  heapPos_[heap_[a]] = a;
  heapPos_[heap_[b]] = b;
}

void ChannelSearch::SiftUp(int at) {
  while (at > 0) {
    const int up = (at - 1) / 2;
    if (nextCost_[heap_[up]] >= nextCost_[heap_[at]]) break;
    SwapHeap(up, at);
    at = up;
  }
}

void ChannelSearch::SiftDown(int at) {
  for (;;) {
    const int left = 2 * at + 1;
    if (left >= nextCount_) break;
    int worst = left;
    if (left + 1 < nextCount_ && nextCost_[heap_[left + 1]] > nextCost_[heap_[left]]) {
      worst = left + 1;
    }
    if (nextCost_[heap_[worst]] <= nextCost_[heap_[at]]) break;
    SwapHeap(worst, at);
    at = worst;
  }
}

void ChannelSearch::Offer(uint32_t predictor, int64_t cost, uint16_t parent, uint8_t code,
                          uint8_t field) {
  const bool full = nextCount_ == width_;
  // Not better than the worst survivor: it can neither join nor improve one.
  if (full && cost >= nextCost_[heap_[0]]) return;
  uint32_t i = (predictor * 2654435761u) >> tableShift_;
  while (table_[i].stamp == stamp_ && table_[i].key != predictor) i = (i + 1) & tableMask_;
  Entry& e = table_[i];
  if (e.stamp == stamp_ && e.slot < nextCount_ && nextPredictor_[e.slot] == predictor) {
    const int s = e.slot;
    if (cost >= nextCost_[s]) return;
    nextCost_[s] = cost;
    nextParent_[s] = parent;
    nextCode_[s] = code;
    nextField_[s] = field;
    SiftDown(heapPos_[s]);
    return;
  }
  int s;
  if (!full) {
    s = nextCount_++;
    heap_[s] = s;
    heapPos_[s] = s;
  } else {
    s = heap_[0];  // the worst gives way; its table entry goes stale with its predictor
  }
  nextPredictor_[s] = predictor;
  nextCost_[s] = cost;
  nextParent_[s] = parent;
  nextCode_[s] = code;
  nextField_[s] = field;
  e = Entry{predictor, stamp_, s};
  if (full) {
    SiftDown(0);
  } else {
    SiftUp(heapPos_[s]);
  }
}

int64_t ChannelSearch::Run(const int32_t* targets, int32_t m, int stride, uint32_t initial,
                           int64_t bitPrice, BlockCode* out) {
  switch (width_) {
    case 1: return RunNarrow<1>(targets, m, stride, initial, bitPrice, out);
    case 2: return RunNarrow<2>(targets, m, stride, initial, bitPrice, out);
    case 4: return RunNarrow<4>(targets, m, stride, initial, bitPrice, out);
    case 6: return RunNarrow<6>(targets, m, stride, initial, bitPrice, out);
    case 8: return RunNarrow<8>(targets, m, stride, initial, bitPrice, out);
    case 12: return RunNarrow<12>(targets, m, stride, initial, bitPrice, out);
    case 16: return RunNarrow<16>(targets, m, stride, initial, bitPrice, out);
    default: return RunNarrow<0>(targets, m, stride, initial, bitPrice, out);
  }
}

template <int kNarrow>
int64_t ChannelSearch::RunNarrow(const int32_t* targets, int32_t m, int stride, uint32_t initial,
                                 int64_t bitPrice, BlockCode* out) {
  return wide_ ? RunWith<kNarrow, true>(targets, m, stride, initial, bitPrice, out)
               : RunWith<kNarrow, false>(targets, m, stride, initial, bitPrice, out);
}

template <int kNarrow, bool kWide>
int64_t ChannelSearch::RunWith(const int32_t* targets, int32_t m, int stride, uint32_t initial,
                               int64_t bitPrice, BlockCode* out) {
  if (m <= 0) return 0;
  trace_.resize(static_cast<size_t>(m) * static_cast<size_t>(width_));
  constexpr uint32_t rangeMask = kWide ? 0xFFFFu : 0xFFu;
  constexpr int32_t range = static_cast<int32_t>(rangeMask) + 1;
  constexpr int32_t half = range / 2;
  const int diffWidth = coding_.diffWidth;
  const int escapeWidth = coding_.escapeWidth;
  // A bit costs something even at price 0, to break ties towards the shorter code.
  bitPrice = std::max<int64_t>(bitPrice, 1);
  const int64_t repeatPrice = bitPrice * RepeatBits(1, useRunLength_);
  const int64_t runPrice = useRunLength_ ? bitPrice * runBits_ : repeatPrice;
  const uint32_t repeating = useRunLength_ ? kRepeating : 0;
  const int64_t zeroPrice = bitPrice * 4;
  const int64_t diffPrice = bitPrice * (3 + diffWidth);
  const int64_t escapePrice = bitPrice * (4 + escapeWidth);
  const int64_t cheapestPrice = std::min(runPrice, zeroPrice);
  const uint32_t diffMax = (1u << (diffWidth - 1)) - 1;
  const uint32_t escapeMax = (1u << (escapeWidth - 1)) - 1;
  auto heard = [](uint32_t p) -> int32_t {
    if constexpr (kWide) {
      return static_cast<int16_t>(p & 0xFFFF);
    } else {
      return static_cast<int32_t>(p & 0xFF);
    }
  };
  auto square = [](int32_t e) -> int64_t { return int64_t{e} * e * 256; };

  // The next step's survivors. `limit` is the cost an offer must beat: the worst survivor's
  // once every place is taken.
  const int width = width_;
  uint32_t* const nPredictor = nextPredictor_.data();
  int64_t* const nCost = nextCost_.data();
  uint16_t* const nParent = nextParent_.data();
  uint8_t* const nCode = nextCode_.data();
  uint8_t* const nField = nextField_.data();
  int64_t limit = INT64_MAX;
  int worst = 0;  // the narrow beam's worst place
  auto offer = [&](uint32_t predictor, int64_t cost, uint16_t parent, uint8_t code, uint8_t field)
      __attribute__((always_inline)) {
    if (cost >= limit) return;
    if constexpr (kNarrow > 0) {
      // Every place always holds a way, the empty ones at an endless cost, so an offer that
      // passes the limit either improves the way to its predictor or replaces the worst.
      int found = -1;
      for (int s = 0; s < kNarrow; ++s) found = nPredictor[s] == predictor ? s : found;
      int s = worst;
      if (found >= 0) {
        if (cost >= nCost[found]) return;
        s = found;
      }
      nPredictor[s] = predictor;
      nCost[s] = cost;
      nParent[s] = parent;
      nCode[s] = code;
      nField[s] = field;
      if (s != worst) return;
      int w = 0;
      int64_t highest = nCost[0];
      for (int t = 1; t < kNarrow; ++t) {
        const bool higher = nCost[t] > highest;
        w = higher ? t : w;
        highest = higher ? nCost[t] : highest;
      }
      worst = w;
      limit = highest;
    } else {
      Offer(predictor, cost, parent, code, field);
      if (nextCount_ == width) limit = nCost[heap_[0]];
    }
  };

  int count = 1;
  predictor_[0] = initial & rangeMask;
  cost_[0] = 0;
  int order[kNarrowWidth];
  for (int32_t j = 0; j < m; ++j) {
    const int32_t x = targets[static_cast<std::ptrdiff_t>(j) * stride];
    if constexpr (kNarrow == 0) {
      ++stamp_;
      if (stamp_ == 0) {  // the stamps wrapped: forget every entry for real
        for (Entry& e : table_) e.stamp = 0;
        stamp_ = 1;
      }
    }
    nextCount_ = 0;
    limit = INT64_MAX;
    if constexpr (kNarrow > 0) {
      for (int s = 0; s < kNarrow; ++s) {
        nPredictor[s] = kNoPredictor;
        nCost[s] = INT64_MAX;
      }
      worst = 0;
    }
    if constexpr (kNarrow > 0) {
      // Cheapest survivors first: their offers fill the beam early with good ways, and the
      // limit they set turns most offers of the others away at the first comparison.
      for (int i = 0; i < count; ++i) {
        int at = i;
        while (at > 0 && cost_[order[at - 1]] > cost_[i]) {
          order[at] = order[at - 1];
          --at;
        }
        order[at] = i;
      }
    }
    int cheapest = 0;
    for (int n = 0; n < count; ++n) {
      int i = n;
      if constexpr (kNarrow > 0) i = order[n];
      const int64_t base = cost_[i];
      if (base < cost_[cheapest]) cheapest = i;
      if (base + cheapestPrice >= limit) {
        if constexpr (kNarrow > 0) break;  // the rest cost even more
        continue;
      }
      const uint32_t key = predictor_[i];
      const uint32_t p = key & rangeMask;
      const uint16_t parent = static_cast<uint16_t>(i);
      int32_t d = x - heard(p);
      // The decoder's predictor wraps, so the way round the other end can be the shorter one.
      if (d > half) d -= range;
      if (d < -half) d += range;
      // A repeat after a repeat lengthens a run, which costs far less than a code of its own;
      // such ways are kept apart from the others that reach the same value.
      offer(p | repeating, base + square(d) + ((key & kRepeating) != 0 ? runPrice : repeatPrice),
            parent, 0, 0);
      const bool negative = d < 0;
      const uint32_t wanted = static_cast<uint32_t>(negative ? -d : d);
      // Offers the magnitudes of one code around the wanted difference. False when the code's
      // step is so far beyond the difference that no coarser code can beat the limit either.
      auto tryCode = [&](uint8_t code, int fieldWidth, int shift, uint32_t maxMagnitude,
                         int64_t price, bool oddOnly) __attribute__((always_inline))
                         ->bool {
        const uint32_t low = std::min(wanted >> shift, maxMagnitude);
        if (low == 0) {
          const int32_t nearest = static_cast<int32_t>((1u << shift) - wanted);
          if (base + square(nearest) + price >= limit) return false;
        } else if (low == maxMagnitude) {
          // Out of reach: the code's longest step falls short, and a finer code's even more.
          const int32_t nearest = static_cast<int32_t>(wanted - (maxMagnitude << shift));
          if (base + square(nearest) + price >= limit) return true;
        } else if (base + price >= limit) {
          return true;
        }
        const uint32_t sign = 1u << (fieldWidth - 1);
        auto step = [&](uint32_t magnitude, bool down) __attribute__((always_inline)) {
          const uint32_t delta = magnitude << shift;
          const uint32_t q = (down ? p - delta : p + delta) & rangeMask;
          const int64_t cost = base + square(x - heard(q)) + price;
          offer(q, cost, parent, code, static_cast<uint8_t>(magnitude | (down ? sign : 0)));
        };
        if (low > 0 && !(oddOnly && low % 2 == 0)) step(low, negative);
        if (low < maxMagnitude && !(oddOnly && low % 2 != 0)) step(low + 1, negative);
        // Close to the target the step the other way is worth a look too: it may leave a better
        // place for the samples that follow.
        if (low == 0) step(1, !negative);
        return true;
      };
      // Magnitudes of a code t < 6 that are even reach what code t + 1 reaches with half the
      // magnitude, at the same cost: codes 1 to 6 differ in the shift only, one apart. (Not the
      // escape: it costs more bits, and at levels 4 and 5 its shift is not the next one.) The
      // escape's step is coarser than code 6's at every level.
      bool hope = true;
      for (int t = 1; t <= 6 && hope; ++t) {
        hope = tryCode(static_cast<uint8_t>(t), diffWidth, coding_.diffShiftBase + t, diffMax,
                       diffPrice, t < 6);
      }
      if (hope) tryCode(7, escapeWidth, coding_.escapeShift, escapeMax, escapePrice, false);
    }
    // The escape to zero reaches the same value from every survivor: only the cheapest counts.
    // Offered last, so that a repeat of zero (as cheap, and joined into runs) wins a tie.
    offer(0, cost_[cheapest] + square(x) + zeroPrice, static_cast<uint16_t>(cheapest), kZeroCode,
          0);
    Trace* step = &trace_[static_cast<size_t>(j) * static_cast<size_t>(width_)];
    if constexpr (kNarrow > 0) {
      count = 0;
      for (int s = 0; s < kNarrow; ++s) {
        if (nCost[s] == INT64_MAX) continue;
        step[count] = Trace{nPredictor[s], nParent[s], nCode[s], nField[s]};
        predictor_[count] = nPredictor[s];
        cost_[count] = nCost[s];
        ++count;
      }
    } else {
      for (int s = 0; s < nextCount_; ++s) {
        step[s] = Trace{nPredictor[s], nParent[s], nCode[s], nField[s]};
        predictor_[s] = nPredictor[s];
        cost_[s] = nCost[s];
      }
      count = nextCount_;
    }
  }

  int best = 0;
  for (int s = 1; s < count; ++s) {
    if (cost_[s] < cost_[best]) best = s;
  }
  int64_t error = 0;
  for (int32_t j = m - 1; j >= 0; --j) {
    const Trace& t =
        trace_[static_cast<size_t>(j) * static_cast<size_t>(width_) + static_cast<size_t>(best)];
    BlockCode& c = out[static_cast<std::ptrdiff_t>(j) * stride];
    c = BlockCode{};
    c.predictor = t.predictor & rangeMask_;
    if (t.code == kZeroCode) {
      c.code = 7;
      c.flag = 1;
    } else if (t.code != 0) {
      c.code = t.code;
      c.field = t.field;
      c.fieldWidth = static_cast<uint8_t>(t.code == 7 ? escapeWidth : diffWidth);
    }
    const int32_t e = targets[static_cast<std::ptrdiff_t>(j) * stride] - heard(t.predictor);
    error += int64_t{e} * e;
    best = t.parent;
  }
  return error;
}

}  // namespace quenby::nwa_encoder
