// The plain NWA block decoder, kept as the yardstick for the table-driven one in
// nwa/block_decoder*.cpp and nwa/block_lanes*.cpp. It is written for clarity, not speed: one
// bounded 16-bit read per field, one branch per code. Bytes beyond `available` read as zero.

#include "bench/reference_decoder.h"

#include "nwa/bytes.h"

namespace quenby {
namespace {

// Field widths and shifts of one compression level. Codes 1 to 6 shift by code + diffShiftBase.
struct LevelCoding {
  uint32_t diffBits;
  uint32_t diffShiftBase;
  uint32_t escapeBits;
  uint32_t escapeShift;
};

constexpr LevelCoding kLevels[6] = {
    {5, 2, 8, 9}, {4, 3, 7, 10}, {3, 4, 6, 11}, {2, 5, 5, 12}, {7, 1, 8, 9}, {8, 1, 8, 9},
};

// Least-significant-bit-first reader over [data, data + size); no field is wider than 8 bits,
// so a field always lies within two adjacent bytes.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size, size_t firstByte)
      : m_data(data), m_size(size), m_position(static_cast<uint64_t>(firstByte) * 8) {}

  uint32_t Read(uint32_t width) {
    const uint64_t byte = m_position >> 3;
    const uint32_t lo = byte < m_size ? m_data[byte] : 0u;
    const uint32_t hi = byte + 1 < m_size ? m_data[byte + 1] : 0u;
    const uint32_t value = ((lo | (hi << 8)) >> (m_position & 7)) & ((1u << width) - 1);
    m_position += width;
    return value;
  }

 private:
  const uint8_t* m_data;
  uint64_t m_size;
  uint64_t m_position;
};

// Sign-and-magnitude difference of `width` bits, applied to the predictor with `shift`.
inline uint32_t ApplyDifference(uint32_t predictor, uint32_t field, uint32_t width,
                                uint32_t shift) {
  const uint32_t signBit = 1u << (width - 1);
  const uint32_t amount = (field & (signBit - 1)) << shift;
  return (field & signBit) ? predictor - amount : predictor + amount;
}

template <int kSampleBytes>
inline void StoreSample(uint8_t* out, int64_t index, uint32_t predictor) {
  if constexpr (kSampleBytes == 1) {
    out[index] = static_cast<uint8_t>(predictor);
  } else {
    StoreU16(out + 2 * index, static_cast<uint16_t>(predictor));
  }
}

template <int kSampleBytes>
void DecodeBlock(uint8_t* out, const uint8_t* block, size_t available, const NwaHeader& header,
                 int32_t n) {
  if (n <= 0) return;
  // Other values never get past the header check; refusing them here keeps the channel index
  // and the level table in range whatever the caller passes.
  if (header.channels != 1 && header.channels != 2) return;
  if (header.compressionLevel < 0 || header.compressionLevel > 5) return;
  const LevelCoding& level = kLevels[header.compressionLevel];
  const bool runLength = header.useRunLength != 0;
  const uint32_t channelToggle = static_cast<uint32_t>(header.channels - 1);

  // The second initial value is loaded even in a mono stream (it is never used there).
  BitReader initial(block, available, 0);
  uint32_t predictor[2];
  predictor[0] = initial.Read(8);
  if constexpr (kSampleBytes == 2) predictor[0] |= initial.Read(8) << 8;
  predictor[1] = initial.Read(8);
  if constexpr (kSampleBytes == 2) predictor[1] |= initial.Read(8) << 8;

  BitReader bits(block, available, static_cast<size_t>(kSampleBytes) * header.channels);
  uint32_t channel = 0;
  int64_t k = 0;
  while (k < n) {
    const uint32_t code = bits.Read(3);
    if (code == 0) {
      uint32_t run = 0;
      if (runLength && bits.Read(1)) {
        run = bits.Read(2);
        if (run == 3) run = bits.Read(8);
      }
      // A run is written whole, even past n: the caller keeps only the first n samples.
      for (uint32_t i = 0; i <= run; ++i) {
        StoreSample<kSampleBytes>(out, k++, predictor[channel]);
        channel ^= channelToggle;
      }
      continue;
    }
    if (code == 7) {
      if (bits.Read(1)) {
        predictor[channel] = 0;
      } else {
        predictor[channel] = ApplyDifference(predictor[channel], bits.Read(level.escapeBits),
                                             level.escapeBits, level.escapeShift);
      }
    } else {
      predictor[channel] = ApplyDifference(predictor[channel], bits.Read(level.diffBits),
                                           level.diffBits, code + level.diffShiftBase);
    }
    StoreSample<kSampleBytes>(out, k++, predictor[channel]);
    channel ^= channelToggle;
  }
}

}  // namespace

void ReferenceDecodeNwaBlock8(uint8_t* out, const uint8_t* block, size_t available,
                              const NwaHeader& header, int32_t n) {
  DecodeBlock<1>(out, block, available, header, n);
}

void ReferenceDecodeNwaBlock16(uint8_t* out, const uint8_t* block, size_t available,
                               const NwaHeader& header, int32_t n) {
  DecodeBlock<2>(out, block, available, header, n);
}

}  // namespace quenby
