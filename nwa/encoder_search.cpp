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
    : m_coding(CodingOf(level)),
      m_wide(wide),
      m_useRunLength(useRunLength),
      m_runBits(channels == 1 ? 1 : 2),
      m_width(std::clamp(beamWidth, 1, 4096)),
      m_rangeMask(wide ? 0xFFFFu : 0xFFu) {
  m_predictor.resize(m_width);
  m_cost.resize(m_width);
  m_nextPredictor.resize(m_width);
  m_nextCost.resize(m_width);
  m_nextParent.resize(m_width);
  m_nextCode.resize(m_width);
  m_nextField.resize(m_width);
  m_heap.resize(m_width);
  m_heapPos.resize(m_width);
  // Room for every offer of a step at most half full, so probing stays short.
  int bits = 6;
  while ((1 << bits) < 2 * kOffersPerSurvivor * m_width) ++bits;
  m_table.assign(size_t{1} << bits, Entry{0, 0, 0});
  m_tableMask = (1u << bits) - 1;
  m_tableShift = 32 - bits;
}

void ChannelSearch::SwapHeap(int a, int b) {
  std::swap(m_heap[a], m_heap[b]);
  m_heapPos[m_heap[a]] = a;
  m_heapPos[m_heap[b]] = b;
}

void ChannelSearch::SiftUp(int at) {
  while (at > 0) {
    const int up = (at - 1) / 2;
    if (m_nextCost[m_heap[up]] >= m_nextCost[m_heap[at]]) break;
    SwapHeap(up, at);
    at = up;
  }
}

void ChannelSearch::SiftDown(int at) {
  for (;;) {
    const int left = 2 * at + 1;
    if (left >= m_nextCount) break;
    int worst = left;
    if (left + 1 < m_nextCount && m_nextCost[m_heap[left + 1]] > m_nextCost[m_heap[left]]) {
      worst = left + 1;
    }
    if (m_nextCost[m_heap[worst]] <= m_nextCost[m_heap[at]]) break;
    SwapHeap(worst, at);
    at = worst;
  }
}

void ChannelSearch::Offer(uint32_t predictor, int64_t cost, uint16_t parent, uint8_t code,
                          uint8_t field) {
  const bool full = m_nextCount == m_width;
  // Not better than the worst survivor: it can neither join nor improve one.
  if (full && cost >= m_nextCost[m_heap[0]]) return;
  uint32_t i = (predictor * 2654435761u) >> m_tableShift;
  while (m_table[i].stamp == m_stamp && m_table[i].key != predictor) i = (i + 1) & m_tableMask;
  Entry& e = m_table[i];
  if (e.stamp == m_stamp && e.slot < m_nextCount && m_nextPredictor[e.slot] == predictor) {
    const int s = e.slot;
    if (cost >= m_nextCost[s]) return;
    m_nextCost[s] = cost;
    m_nextParent[s] = parent;
    m_nextCode[s] = code;
    m_nextField[s] = field;
    SiftDown(m_heapPos[s]);
    return;
  }
  int s;
  if (!full) {
    s = m_nextCount++;
    m_heap[s] = s;
    m_heapPos[s] = s;
  } else {
    s = m_heap[0];  // the worst gives way; its table entry goes stale with its predictor
  }
  m_nextPredictor[s] = predictor;
  m_nextCost[s] = cost;
  m_nextParent[s] = parent;
  m_nextCode[s] = code;
  m_nextField[s] = field;
  e = Entry{predictor, m_stamp, s};
  if (full) {
    SiftDown(0);
  } else {
    SiftUp(m_heapPos[s]);
  }
}

int64_t ChannelSearch::Run(const int32_t* targets, int32_t m, int stride, uint32_t initial,
                           int64_t bitPrice, BlockCode* out) {
  switch (m_width) {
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
  return m_wide ? RunWith<kNarrow, true>(targets, m, stride, initial, bitPrice, out)
                : RunWith<kNarrow, false>(targets, m, stride, initial, bitPrice, out);
}

template <int kNarrow, bool kWide>
int64_t ChannelSearch::RunWith(const int32_t* targets, int32_t m, int stride, uint32_t initial,
                               int64_t bitPrice, BlockCode* out) {
  if (m <= 0) return 0;
  m_trace.resize(static_cast<size_t>(m) * static_cast<size_t>(m_width));
  constexpr uint32_t rangeMask = kWide ? 0xFFFFu : 0xFFu;
  constexpr int32_t range = static_cast<int32_t>(rangeMask) + 1;
  constexpr int32_t half = range / 2;
  const int diffWidth = m_coding.diffWidth;
  const int escapeWidth = m_coding.escapeWidth;
  // A bit costs something even at price 0, to break ties towards the shorter code.
  int64_t repeatPrice = 0, runPrice = 0, zeroPrice = 0, diffPrice = 0, escapePrice = 0;
  int64_t cheapestPrice = 0;
  auto setPrice = [&](int64_t price) {
    price = std::max<int64_t>(price, 1);
    repeatPrice = price * RepeatBits(1, m_useRunLength);
    runPrice = m_useRunLength ? price * m_runBits : repeatPrice;
    zeroPrice = price * 4;
    diffPrice = price * (3 + diffWidth);
    escapePrice = price * (4 + escapeWidth);
    cheapestPrice = std::min(runPrice, zeroPrice);
  };
  setPrice(bitPrice);
  const int64_t* const framePrices = m_framePrices;
  const int32_t frameLength = m_frameLength;
  m_framePrices = nullptr;  // for this run only
  const uint32_t repeating = m_useRunLength ? kRepeating : 0;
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
  const int width = m_width;
  uint32_t* const nPredictor = m_nextPredictor.data();
  int64_t* const nCost = m_nextCost.data();
  uint16_t* const nParent = m_nextParent.data();
  uint8_t* const nCode = m_nextCode.data();
  uint8_t* const nField = m_nextField.data();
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
      if (m_nextCount == width) limit = nCost[m_heap[0]];
    }
  };

  int count = 1;
  m_predictor[0] = initial & rangeMask;
  m_cost[0] = 0;
  int order[kNarrowWidth];
  for (int32_t j = 0; j < m; ++j) {
    const int32_t x = targets[static_cast<std::ptrdiff_t>(j) * stride];
    if (framePrices != nullptr && j % frameLength == 0) setPrice(framePrices[j / frameLength]);
    if constexpr (kNarrow == 0) {
      ++m_stamp;
      if (m_stamp == 0) {  // the stamps wrapped: forget every entry for real
        for (Entry& e : m_table) e.stamp = 0;
        m_stamp = 1;
      }
    }
    m_nextCount = 0;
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
        while (at > 0 && m_cost[order[at - 1]] > m_cost[i]) {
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
      const int64_t base = m_cost[i];
      if (base < m_cost[cheapest]) cheapest = i;
      if (base + cheapestPrice >= limit) {
        if constexpr (kNarrow > 0) break;  // the rest cost even more
        continue;
      }
      const uint32_t key = m_predictor[i];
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
        hope = tryCode(static_cast<uint8_t>(t), diffWidth, m_coding.diffShiftBase + t, diffMax,
                       diffPrice, t < 6);
      }
      if (hope) tryCode(7, escapeWidth, m_coding.escapeShift, escapeMax, escapePrice, false);
    }
    // The escape to zero reaches the same value from every survivor: only the cheapest counts.
    // Offered last, so that a repeat of zero (as cheap, and joined into runs) wins a tie.
    offer(0, m_cost[cheapest] + square(x) + zeroPrice, static_cast<uint16_t>(cheapest), kZeroCode,
          0);
    Trace* step = &m_trace[static_cast<size_t>(j) * static_cast<size_t>(m_width)];
    if constexpr (kNarrow > 0) {
      count = 0;
      for (int s = 0; s < kNarrow; ++s) {
        if (nCost[s] == INT64_MAX) continue;
        step[count] = Trace{nPredictor[s], nParent[s], nCode[s], nField[s]};
        m_predictor[count] = nPredictor[s];
        m_cost[count] = nCost[s];
        ++count;
      }
    } else {
      for (int s = 0; s < m_nextCount; ++s) {
        step[s] = Trace{nPredictor[s], nParent[s], nCode[s], nField[s]};
        m_predictor[s] = nPredictor[s];
        m_cost[s] = nCost[s];
      }
      count = m_nextCount;
    }
  }

  int best = 0;
  for (int s = 1; s < count; ++s) {
    if (m_cost[s] < m_cost[best]) best = s;
  }
  int64_t error = 0;
  for (int32_t j = m - 1; j >= 0; --j) {
    const Trace& t =
        m_trace[static_cast<size_t>(j) * static_cast<size_t>(m_width) + static_cast<size_t>(best)];
    BlockCode& c = out[static_cast<std::ptrdiff_t>(j) * stride];
    c = BlockCode{};
    c.predictor = t.predictor & m_rangeMask;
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
