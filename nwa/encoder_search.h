#pragma once
// The searching NWA encoder's core: for the samples of one channel of a block, a beam search
// over the values the decoder's predictor can reach. Each step keeps the `beamWidth` best
// predictor values (survivors) with the cheapest way to reach each; two ways to the same value
// are merged, since from there on they have the same future. The cost of a way is its squared
// error plus a price per bit, so the caller can trade error for size.

#include <cstdint>
#include <vector>

#include "nwa/encoder_codes.h"

namespace quenby::nwa_encoder {

class ChannelSearch {
 public:
  // `wide`: 16-bit samples (else 8-bit). A repeat is priced as a single-sample repeat code, one
  // that follows a repeat as the lengthening of a run (of both channels of a stereo block: in
  // one channel's search that is a guess). The caller joins neighbouring repeats into runs.
  ChannelSearch(int32_t level, bool wide, bool useRunLength, int channels, int beamWidth);

  // Chooses one code for each of the m samples `targets[0]`, `targets[stride]`, ... (as heard:
  // signed for 16-bit, unsigned for 8-bit), starting from the predictor `initial`, and writes
  // them to out[0], out[stride], ... . `bitPrice` is the price of one bit in 1/256 of a squared
  // sample step. Returns the total squared error of the codes chosen.
  int64_t Run(const int32_t* targets, int32_t m, int stride, uint32_t initial, int64_t bitPrice,
              BlockCode* out);
  // For the next Run only: a price per bit for each stretch of `frameLength` samples of the
  // channel (prices[j / frameLength] for sample j) in place of `bitPrice`. The caller keeps the
  // prices alive through that Run.
  void PriceByFrame(const int64_t* prices, int32_t frameLength) {
    m_framePrices = prices;
    m_frameLength = frameLength > 0 ? frameLength : 1;
  }

 private:
  struct Trace {
    uint32_t predictor;
    uint16_t parent;  // survivor of the step before
    uint8_t code;     // 0..7 as written, 8 for the escape to zero
    uint8_t field;
  };

  template <int kNarrow>
  int64_t RunNarrow(const int32_t* targets, int32_t m, int stride, uint32_t initial,
                    int64_t bitPrice, BlockCode* out);
  // kNarrow > 0: a beam of exactly that width, its survivors scanned; 0: any width, in a heap.
  template <int kNarrow, bool kWide>
  int64_t RunWith(const int32_t* targets, int32_t m, int stride, uint32_t initial, int64_t bitPrice,
                  BlockCode* out);
  // Wide beams keep the next step's survivors in a heap, worst on top, and find a predictor
  // value through a table.
  void Offer(uint32_t predictor, int64_t cost, uint16_t parent, uint8_t code, uint8_t field);
  void SiftDown(int at);
  void SiftUp(int at);
  void SwapHeap(int a, int b);

  LevelCoding m_coding;
  bool m_wide;
  bool m_useRunLength;
  int m_runBits;  // the price of a repeat that lengthens a run, in bits
  int m_width;
  uint32_t m_rangeMask;
  const int64_t* m_framePrices = nullptr;
  int32_t m_frameLength = 1;

  std::vector<Trace> m_trace;
  std::vector<uint32_t> m_predictor;  // survivors of the current step
  std::vector<int64_t> m_cost;
  // The next step's survivors, a max-heap on cost so the worst is at hand to be replaced.
  std::vector<uint32_t> m_nextPredictor;
  std::vector<int64_t> m_nextCost;
  std::vector<uint16_t> m_nextParent;
  std::vector<uint8_t> m_nextCode;
  std::vector<uint8_t> m_nextField;
  std::vector<int> m_heap;     // slots, worst first
  std::vector<int> m_heapPos;  // slot -> place in m_heap
  int m_nextCount = 0;
  // Predictor value -> slot, for merging; entries of older steps are told apart by their stamp.
  struct Entry {
    uint32_t key;
    uint32_t stamp;
    int slot;
  };
  std::vector<Entry> m_table;
  uint32_t m_tableMask = 0;
  int m_tableShift = 0;
  uint32_t m_stamp = 0;
};

}  // namespace quenby::nwa_encoder
