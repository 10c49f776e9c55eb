// The NWA header's field layout and its consistency check, and the WAV header built from it.

#include <gtest/gtest.h>

#include <cstring>

#include "nwa/bytes.h"
#include "nwa/nwa_header.h"
#include "nwa/wav_header.h"
#include "tests/support/nwa_fixtures.h"

namespace quenby {
namespace {

using test::Bytes;

// Pins the NWA header's byte layout in both directions, the verdict of its consistency check, and
// the 44 bytes of the WAV header derived from it. The layout tests parse raw bytes into an
// NwaHeader. The check tests and most WAV tests fill an NwaHeader field by field, so they don't
// depend on the parser. BuildWavHeader's output is then compared whole or read back at fixed
// offsets with LoadU16 and LoadU32. Nothing touches the disk or is shared between tests.
TEST(NwaHeader, FieldsSitAtTheirOffsetsLittleEndian) {
  Bytes b(kNwaHeaderSize);
  // Every byte differs and tells its own position, so a field read from the wrong offset or in the
  // wrong byte order gives a different number. The sample rate at offset 4 covers bytes 0x14 to
  // 0x17 and must read 0x17161514.
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(0x10 + i);
  const NwaHeader h = ParseNwaHeader(b.data());
  EXPECT_EQ(h.channels, 0x1110);
  EXPECT_EQ(h.bitsPerSample, 0x1312);
  EXPECT_EQ(h.sampleRate, 0x17161514u);
  EXPECT_EQ(h.compressionLevel, 0x1B1A1918);
  EXPECT_EQ(h.useRunLength, 0x1F1E1D1Cu);
  EXPECT_EQ(h.blockCount, 0x23222120);
  EXPECT_EQ(h.dataSize, 0x27262524);
  EXPECT_EQ(h.streamSize, 0x2B2A2928);
  EXPECT_EQ(h.sampleCount, 0x2F2E2D2C);
  EXPECT_EQ(h.blockSamples, 0x33323130);
  EXPECT_EQ(h.lastBlockSamples, 0x37363534);
  EXPECT_EQ(h.reserved, 0x3B3A3938u);
  // The way back must restore all the bytes, including the reserved field, so nothing is lost
  // between parsing and writing.
  Bytes again(kNwaHeaderSize);
  SerializeNwaHeader(h, again.data());
  EXPECT_EQ(again, b);
}

TEST(NwaHeader, SignedFieldsKeepTheirSign) {
  // All bits set reads as -1 in a signed field of either width. A 16-bit field widened without its
  // sign would give 65535 instead, while the unsigned sample rate must stay 0xFFFFFFFF.
  Bytes b(kNwaHeaderSize, 0xFF);
  const NwaHeader h = ParseNwaHeader(b.data());
  EXPECT_EQ(h.channels, -1);
  EXPECT_EQ(h.bitsPerSample, -1);
  EXPECT_EQ(h.compressionLevel, -1);
  EXPECT_EQ(h.blockCount, -1);
  EXPECT_EQ(h.dataSize, -1);
  EXPECT_EQ(h.lastBlockSamples, -1);
  EXPECT_EQ(h.sampleRate, 0xFFFFFFFFu);
}

// The inputs that decide the check and the verdict expected for them. The sample count runs over
// all channels, and the data size is in bytes.
struct CheckCase {
  const char* name;
  int16_t channels;
  int16_t bits;
  int32_t level;
  int32_t sampleCount;
  int32_t dataSize;
  bool passes;
};

class NwaHeaderCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(NwaHeaderCheck, ThreeConditions) {
  const CheckCase& c = GetParam();
  NwaHeader h;
  h.channels = c.channels;
  h.bitsPerSample = c.bits;
  h.compressionLevel = c.level;
  h.sampleCount = c.sampleCount;
  h.dataSize = c.dataSize;
  // Fields the check must ignore, set to nonsense.
  h.sampleRate = 0;
  h.blockCount = -5;
  h.streamSize = -7;
  h.blockSamples = -9;
  h.lastBlockSamples = 1 << 30;
  EXPECT_EQ(CheckNwaHeader(h), c.passes);
  // NwaHeaderFailure must agree with the boolean check on the same header, so callers may use
  // either one.
  EXPECT_EQ(NwaHeaderFailure(h).kind, c.passes ? FailureKind::kNone : FailureKind::kHeader);
}

// The cases fit three conditions: 1 or 2 channels, a level from -1 to 5, and a data size equal to
// sampleCount * (bits >> 3) in 32-bit wrapping arithmetic. For 12 bits the width is 12 >> 3 = 1,
// so 4 samples make 4 bytes; for -16 bits it is -2, so 3 samples make -6. With 0x40000001 samples
// of 2 bytes the product is 0x80000002, which as a signed number is INT32_MIN + 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, NwaHeaderCheck,
    ::testing::Values(
        CheckCase{"mono16", 1, 16, 2, 3, 6, true}, CheckCase{"stereo8", 2, 8, 0, 10, 10, true},
        CheckCase{"noChannels", 0, 16, 2, 3, 6, false},
        CheckCase{"threeChannels", 3, 16, 2, 3, 6, false},
        CheckCase{"negativeChannels", -1, 16, 2, 3, 6, false},
        CheckCase{"stored", 1, 16, -1, 3, 6, true}, CheckCase{"level5", 1, 16, 5, 3, 6, true},
        CheckCase{"level6", 1, 16, 6, 3, 6, false},
        CheckCase{"levelMinus2", 1, 16, -2, 3, 6, false},
        CheckCase{"levelMin", 1, 16, INT32_MIN, 3, 6, false},
        CheckCase{"levelMax", 1, 16, INT32_MAX, 3, 6, false},  // +1 must not overflow into range
        CheckCase{"sizeMismatch", 1, 16, 2, 3, 5, false},
        CheckCase{"width24", 1, 24, -1, 4, 12, true},
        CheckCase{"width12RoundsDown", 1, 12, -1, 4, 4, true},
        CheckCase{"width7IsZero", 1, 7, 2, 1000, 0, true},
        CheckCase{"negativeWidthShiftsArithmetically", 1, -16, -1, 3, -6, true},
        CheckCase{"negativeWidthMinusOne", 1, -1, -1, 5, -5, true},  // -1 >> 3 is -1
        CheckCase{"productWraps", 1, 16, 2, INT32_MIN, 0, true},     // 2 * 2^31 = 2^32
        CheckCase{"productWrapsToNegative", 1, 16, 2, 0x40000001, INT32_MIN + 2, true},
        CheckCase{"negativeSampleCount", 1, 16, -1, -1, -2, true}),
    [](const ::testing::TestParamInfo<CheckCase>& c) { return std::string(c.param.name); });

TEST(WavHeader, MonoStoredExampleByteForByte) {
  const NwaHeader h = test::StoredHeader(1, 16, 22050, 4);
  const WavHeader w = BuildWavHeader(h);
  // The RIFF size 40 is the 4 data bytes plus 36. The rate 22050 is 0x5622, stored low byte first,
  // and the byte rate 22050 * 2 = 44100 is 0xAC44.
  const unsigned char expected[kWavHeaderSize] = {'R', 'I',  'F',  'F', 40,  0,   0,    0,    'W',
                                                  'A', 'V',  'E',  'f', 'm', 't', ' ',  16,   0,
                                                  0,   0,    1,    0,   1,   0,   0x22, 0x56, 0,
                                                  0,   0x44, 0xAC, 0,   0,   2,   0,    16,   0,
                                                  'd', 'a',  't',  'a', 4,   0,   0,    0};
  EXPECT_EQ(0, std::memcmp(w.bytes.data(), expected, kWavHeaderSize));
}

// Block align is channels times bytes per sample, and byte rate is that times the sample rate: 2
// channels of 24 bits give 6, and 6 * 48000 = 288000.
struct FormatCase {
  int16_t channels, bits;
  uint32_t rate;
  uint16_t blockAlign;
  uint32_t byteRate;
};

TEST(WavHeader, BlockAlignAndByteRate) {
  const FormatCase cases[] = {
      {2, 8, 22050, 2, 44100},    {2, 16, 44100, 4, 176400}, {1, 16, 48000, 2, 96000},
      {1, 8, 11025, 1, 11025},    {2, 24, 48000, 6, 288000}, {1, 24, 44100, 3, 132300},
      {2, 16, 0x80000000u, 4, 0},  // byte rate wraps modulo 2^32
  };
  for (const FormatCase& c : cases) {
    NwaHeader h;
    h.channels = c.channels;
    h.bitsPerSample = c.bits;
    h.sampleRate = c.rate;
    const WavHeader w = BuildWavHeader(h);
    SCOPED_TRACE(testing::Message() << c.channels << "ch " << c.bits << "bit " << c.rate);
    EXPECT_EQ(LoadU16(w.bytes.data() + 22), static_cast<uint16_t>(c.channels));
    EXPECT_EQ(LoadU32(w.bytes.data() + 24), c.rate);
    EXPECT_EQ(LoadU32(w.bytes.data() + 28), c.byteRate);
    EXPECT_EQ(LoadU16(w.bytes.data() + 32), c.blockAlign);
    EXPECT_EQ(LoadU16(w.bytes.data() + 34), static_cast<uint16_t>(c.bits));
  }
}

TEST(WavHeader, SizesComeFromDataSizeModulo2To32) {
  // The RIFF size adds 36 in unsigned arithmetic, so no input overflows a signed integer: -36
  // gives 0, -1 gives 35, and INT32_MAX gives 0x80000023.
  const int32_t sizes[] = {0, 6, INT32_MAX, -1, -36, INT32_MIN};
  for (int32_t dataSize : sizes) {
    NwaHeader h;
    h.channels = 1;
    h.bitsPerSample = 16;
    h.dataSize = dataSize;
    const WavHeader w = BuildWavHeader(h);
    EXPECT_EQ(LoadU32(w.bytes.data() + 4), static_cast<uint32_t>(dataSize) + 36u) << dataSize;
    EXPECT_EQ(LoadU32(w.bytes.data() + 40), static_cast<uint32_t>(dataSize)) << dataSize;
  }
}

}  // namespace
}  // namespace quenby
