#include "nwa/block_decoder.h"
#include "tests/support/nwa_fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace quenby {
namespace {
// clang-format off: the case tables and bit-writer chains here are laid out by hand, one
// field or code to a column.

using Bytes = std::vector<uint8_t>;

using test::BitWriter;
using test::DecoderHeader;

constexpr uint8_t kUntouched = 0xCD;

// Decodes into a prefilled buffer of n + kRunOverhang samples plus a guard sample and returns its
// first `keep` samples, so a test sees both what was written and what was left alone.
Bytes Decode(int sampleBytes, const Bytes& block, const NwaHeader& header, int32_t n,
             int32_t keep) {
  const int32_t room = (n > 0 ? n : 0) + kRunOverhang + 1;
  Bytes out(static_cast<size_t>(room) * sampleBytes, kUntouched);
  // Exactly sized copy of the block so that a read past `available` is an ASan error.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[block.size() ? block.size() : 1]);
  std::copy(block.begin(), block.end(), exact.get());
  if (sampleBytes == 1) {
    DecodeNwaBlock8(out.data(), exact.get(), block.size(), header, n);
  } else {
    DecodeNwaBlock16(out.data(), exact.get(), block.size(), header, n);
  }
  out.resize(static_cast<size_t>(keep) * sampleBytes);
  return out;
}

struct WorkedExample {
  const char* name;
  int sampleBytes;
  int channels;
  int level;
  uint32_t runLength;
  int32_t n;
  Bytes block;
  Bytes expected;
};

TEST(BlockDecoderTest, WorkedExamplesGiveExactBytes) {
  const WorkedExample cases[] = {
      {"16-bit mono level 2",
       2,
       1,
       2,
       0,
       3,
       {0x00, 0x10, 0x09, 0x1E},
       {0x20, 0x10, 0x20, 0x10, 0x00, 0x00}},
      {"8-bit stereo level 0 runs",
       1,
       2,
       0,
       1,
       4,
       {0x80, 0x7F, 0x98, 0x26, 0x00},
       {0x80, 0x7F, 0x50, 0x7F}},
      {"16-bit mono level 5 wraps", 2, 1, 5, 0, 1, {0xFF, 0xFF, 0x09, 0x00}, {0x03, 0x00}},
      {"16-bit mono level 1 escape", 2, 1, 1, 0, 1, {0x00, 0x10, 0x27, 0x04}, {0x00, 0x08}},
      {"8-bit mono run of three for n=1",
       1,
       1,
       0,
       1,
       1,
       {0x40, 0x28, 0x00},
       {0x40, 0x40, 0x40, kUntouched}},
  };
  for (const WorkedExample& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t keep = static_cast<int32_t>(c.expected.size()) / c.sampleBytes;
    EXPECT_EQ(Decode(c.sampleBytes, c.block, DecoderHeader(c.channels, c.level, c.runLength), c.n,
                     keep),
              c.expected);
  }
}

TEST(BlockDecoderTest, NothingWrittenForZeroOrNegativeCount) {
  for (int32_t n : {0, -1, INT32_MIN}) {
    for (int sampleBytes : {1, 2}) {
      // Only the initial values exist: reading any code bit would be outside the block.
      const Bytes block(static_cast<size_t>(2 * sampleBytes), 0x77);
      EXPECT_EQ(Decode(sampleBytes, block, DecoderHeader(2, 2, 1), n, 4),
                Bytes(static_cast<size_t>(4 * sampleBytes), kUntouched));
    }
  }
}

TEST(BlockDecoderTest, MonoNeverUsesTheSecondInitialValue) {
  // 16-bit mono: bytes 2 and 3 are both the second initial value and the first code bits.
  // Repeats and a run must all show channel 0's value, whatever those bytes hold.
  for (uint32_t filler : {0u, 0x3Fu, 0x55u}) {
    SCOPED_TRACE(filler);
    const Bytes block = BitWriter({0x34, 0x12})
                            .Put(0, 3)
                            .Put(1, 1)
                            .Put(2, 2)  // run of three
                            .Put(0, 3)
                            .Put(0, 1)  // one repeat
                            .Put(filler, 6)
                            .Done();  // trailing bits, never reached
    EXPECT_EQ(Decode(2, block, DecoderHeader(1, 0, 1), 4, 4),
              (Bytes{0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12}));
  }
}

TEST(BlockDecoderTest, StereoChannelsAlternateFromChannelZero) {
  const Bytes init = {0x11, 0x11, 0x22, 0x22};
  // First code a repeat: channel 0's initial value; the difference then acts on channel 1.
  EXPECT_EQ(Decode(2, BitWriter(init).Put(0, 3).Put(1, 3).Put(0b001, 3).Done(),
                   DecoderHeader(2, 2, 0), 2, 2),
            (Bytes{0x11, 0x11, 0x42, 0x22}));
  // An escape with flag 1 zeroes channel 0 only; channel 1 keeps its value.
  EXPECT_EQ(Decode(2, BitWriter(init).Put(7, 3).Put(1, 1).Put(0, 3).Put(0, 3).Put(0, 3).Done(),
                   DecoderHeader(2, 2, 0), 4, 4),
            (Bytes{0x00, 0x00, 0x22, 0x22, 0x00, 0x00, 0x22, 0x22}));
  // A stereo run repeats both channels in turn and leaves the channel where it ended.
  EXPECT_EQ(Decode(1,
                   BitWriter({0x10, 0x20}).Put(0, 3).Put(1, 1).Put(2, 2).Put(1, 3).Put(1, 5).Done(),
                   DecoderHeader(2, 0, 1), 4, 4),
            (Bytes{0x10, 0x20, 0x10, 0x28}));
}

TEST(BlockDecoderTest, SignSetWithMagnitudeZeroLeavesPredictor) {
  for (int level = 0; level <= 5; ++level) {
    SCOPED_TRACE(level);
    const int width[] = {5, 4, 3, 2, 7, 8};
    const uint32_t negativeZero = 1u << (width[level] - 1);
    const Bytes block = BitWriter({0x00, 0x40}).Put(3, 3).Put(negativeZero, width[level]).Done();
    EXPECT_EQ(Decode(2, block, DecoderHeader(1, level, 0), 1, 1), (Bytes{0x00, 0x40}));
  }
}

// Every level, every code: one difference of magnitude 1 up, then the largest magnitude down.
TEST(BlockDecoderTest, LevelTableWidthsAndShifts) {
  struct Level {
    int diffBits, diffShiftBase, escapeBits, escapeShift;
  };
  const Level levels[] = {{5, 2, 8, 9},  {4, 3, 7, 10}, {3, 4, 6, 11},
                          {2, 5, 5, 12}, {7, 1, 8, 9},  {8, 1, 8, 9}};
  for (int level = 0; level <= 5; ++level) {
    for (uint32_t code = 1; code <= 7; ++code) {
      SCOPED_TRACE(testing::Message() << "level " << level << " code " << code);
      const Level& l = levels[level];
      const int width = code == 7 ? l.escapeBits : l.diffBits;
      const int shift = code == 7 ? l.escapeShift : static_cast<int>(code) + l.diffShiftBase;
      const uint32_t maxMagnitude = (1u << (width - 1)) - 1;
      BitWriter w({0x00, 0x80});
      w.Put(code, 3);
      if (code == 7) w.Put(0, 1);
      w.Put(1, width);
      w.Put(code, 3);
      if (code == 7) w.Put(0, 1);
      w.Put((1u << (width - 1)) | maxMagnitude, width);
      w.Put(0, 3);  // a repeat behind it must still be in step
      const uint32_t up = 0x8000u + (1u << shift);
      const uint32_t down = up - (maxMagnitude << shift);
      const Bytes expected = {static_cast<uint8_t>(up),   static_cast<uint8_t>(up >> 8),
                              static_cast<uint8_t>(down), static_cast<uint8_t>(down >> 8),
                              static_cast<uint8_t>(down), static_cast<uint8_t>(down >> 8)};
      EXPECT_EQ(Decode(2, w.Done(), DecoderHeader(1, level, 0), 3, 3), expected);
    }
  }
}

TEST(BlockDecoderTest, LevelThreeUsesTwoBitFieldsAndFiveBitEscapes) {
  // Code 1: 2-bit field 01 (+1 << 6); code 7, flag 0: 5-bit field 11111 (-(15 << 12)); then code 2
  // with the 2-bit field 11 (-(1 << 7)).
  const Bytes block = BitWriter({0x00, 0x00})
                          .Put(1, 3)
                          .Put(1, 2)
                          .Put(7, 3)
                          .Put(0, 1)
                          .Put(31, 5)
                          .Put(2, 3)
                          .Put(3, 2)
                          .Done();
  EXPECT_EQ(Decode(2, block, DecoderHeader(1, 3, 0), 3, 3),
            (Bytes{0x40, 0x00, 0x40, 0x10, 0xC0, 0x0F}));
}

TEST(BlockDecoderTest, PredictorWrapsAndIsNeverClamped) {
  // 16-bit: 0xFFFF + 4 -> 0x0003, then - 8 goes on from the unclamped value -> 0xFFFB.
  EXPECT_EQ(Decode(2, BitWriter({0xFF, 0xFF}).Put(1, 3).Put(1, 8).Put(2, 3).Put(0x81, 8).Done(),
                   DecoderHeader(1, 5, 0), 2, 2),
            (Bytes{0x03, 0x00, 0xFB, 0xFF}));
  // 8-bit: the same shifts as 16-bit, so level 0 code 6 (shift 8) changes no written bit, and
  // 0xFE + 8 wraps to 0x06.
  EXPECT_EQ(Decode(1, BitWriter({0xFE}).Put(6, 3).Put(15, 5).Put(1, 3).Put(1, 5).Done(),
                   DecoderHeader(1, 0, 0), 2, 2),
            (Bytes{0xFE, 0x06}));
}

TEST(BlockDecoderTest, RunLengthForms) {
  struct Case {
    const char* name;
    uint32_t runLength;
    Bytes block;
    int32_t samples;  // written for n = 1
  };
  const Case cases[] = {
      {"without run lengths code 0 is one repeat", 0, BitWriter({7}).Put(0, 3).Put(7, 3).Done(), 1},
      {"run bit 0", 1, BitWriter({7}).Put(0, 3).Put(0, 1).Done(), 1},
      {"2-bit run 0", 1, BitWriter({7}).Put(0, 3).Put(1, 1).Put(0, 2).Done(), 1},
      {"2-bit run 2", 1, BitWriter({7}).Put(0, 3).Put(1, 1).Put(2, 2).Done(), 3},
      {"8-bit run 0", 1, BitWriter({7}).Put(0, 3).Put(1, 1).Put(3, 2).Put(0, 8).Done(), 1},
      {"8-bit run 255, written whole", 1,
       BitWriter({7}).Put(0, 3).Put(1, 1).Put(3, 2).Put(255, 8).Done(), 256},
      {"any non-zero flag enables runs", 0x80000000u,
       BitWriter({7}).Put(0, 3).Put(1, 1).Put(3, 2).Put(9, 8).Done(), 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes expected(static_cast<size_t>(c.samples), 7);
    expected.push_back(kUntouched);
    EXPECT_EQ(Decode(1, c.block, DecoderHeader(1, 0, c.runLength), 1, c.samples + 1), expected);
  }
}

TEST(BlockDecoderTest, BitsBeyondAvailableReadAsZero) {
  // The same bytes decoded with the tail cut off by `available`, and with that tail zeroed, must
  // agree; the bytes behind `available` hold all ones to show they are not read.
  Bytes full = BitWriter({0x00, 0x10, 0x00, 0x20})
                   .Put(1, 3)
                   .Put(5, 5)
                   .Put(7, 3)
                   .Put(0, 1)
                   .Put(0x7F, 8)
                   .Put(3, 3)
                   .Put(9, 5)
                   .Put(6, 3)
                   .Put(0x11, 5)
                   .Put(2, 3)
                   .Put(3, 5)
                   .Done();
  for (size_t available = 0; available <= full.size(); ++available) {
    for (int sampleBytes : {1, 2}) {
      for (uint32_t runLength : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << available << " " << sampleBytes << " " << runLength);
        const NwaHeader header = DecoderHeader(2, 0, runLength);
        const int32_t n = 40;
        Bytes buffer = full;
        for (size_t i = available; i < buffer.size(); ++i) buffer[i] = 0xFF;
        Bytes zeroed = full;
        for (size_t i = available; i < zeroed.size(); ++i) zeroed[i] = 0;
        Bytes outCut(static_cast<size_t>(n + kRunOverhang) * 2, kUntouched);
        if (sampleBytes == 1) {
          DecodeNwaBlock8(outCut.data(), buffer.data(), available, header, n);
        } else {
          DecodeNwaBlock16(outCut.data(), buffer.data(), available, header, n);
        }
        const Bytes outZero = Decode(sampleBytes, zeroed, header, n, n);
        outCut.resize(outZero.size());
        EXPECT_EQ(outCut, outZero);
        // And against an exactly sized block that ASan guards.
        EXPECT_EQ(Decode(sampleBytes, Bytes(full.begin(), full.begin() + available), header, n, n),
                  outZero);
      }
    }
  }
}

TEST(BlockDecoderTest, EmptyBlockDecodesToSilenceWithoutReading) {
  // available 0: initial values and every code read as zero, i.e. repeats of 0.
  const Bytes silence16(2 * 1000, 0);
  EXPECT_EQ(Decode(2, {}, DecoderHeader(2, 5, 1), 1000, 1000), silence16);
  EXPECT_EQ(Decode(1, {}, DecoderHeader(1, 3, 0), 1000, 1000), Bytes(1000, 0));
}

TEST(BlockDecoderTest, InvalidChannelsOrLevelWriteNothing) {
  const Bytes block(16, 0x5A);
  EXPECT_EQ(Decode(2, block, DecoderHeader(3, 2, 0), 4, 4), Bytes(8, kUntouched));
  EXPECT_EQ(Decode(2, block, DecoderHeader(0, 2, 0), 4, 4), Bytes(8, kUntouched));
  EXPECT_EQ(Decode(1, block, DecoderHeader(1, 6, 0), 4, 4), Bytes(4, kUntouched));
  EXPECT_EQ(Decode(1, block, DecoderHeader(1, -1, 0), 4, 4), Bytes(4, kUntouched));
}

// clang-format on
}  // namespace
}  // namespace quenby
