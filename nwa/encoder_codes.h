#pragma once
// What the NWA encoders share: the field widths and shifts of each compression level, the cost
// of each code in bits, and one chosen code of a block as the encoders hand it to the writer.

#include <cstdint>

namespace quenby::nwa_encoder {

// The longest run one repeat code can carry: an 8-bit run length of 255 means 256 samples.
inline constexpr int32_t kMaxRun = 256;

// Field widths and shifts of one compression level.
struct LevelCoding {
  int diffWidth;      // codes 1..6
  int diffShiftBase;  // code t shifts by diffShiftBase + t
  int escapeWidth;    // code 7, flag 0
  int escapeShift;
};

inline LevelCoding CodingOf(int32_t level) {
  if (level == 4) return {7, 1, 8, 9};
  if (level == 5) return {8, 1, 8, 9};
  return {5 - level, level + 2, 8 - level, level + 9};
}

// Bits of a repeat code for `samples` samples (with run lengths) or for one (without).
inline int RepeatBits(int32_t samples, bool useRunLength) {
  if (!useRunLength) return 3;
  if (samples == 1) return 4;
  if (samples <= 3) return 6;
  return 14;
}

// One code of a block. A repeat covers `samples` samples (1 without run lengths), switching
// channels after each; every other code covers one sample and leaves `predictor` behind, the
// value the decoder then holds (only its low 8 or 16 bits are heard).
struct BlockCode {
  uint8_t code = 0;        // 0 repeat, 1..6 difference, 7 escape
  uint8_t flag = 0;        // escape only: 1 sets the predictor to zero
  uint8_t fieldWidth = 0;  // difference field, 0 when there is none
  uint8_t field = 0;       // sign-and-magnitude difference field
  int32_t samples = 1;
  uint32_t predictor = 0;
};

inline int BitsOf(const BlockCode& c, bool useRunLength) {
  if (c.code == 0) return RepeatBits(c.samples, useRunLength);
  if (c.code == 7) return 4 + (c.flag == 0 ? c.fieldWidth : 0);
  return 3 + c.fieldWidth;
}

}  // namespace quenby::nwa_encoder
