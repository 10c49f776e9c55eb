// ConvertNwaToWav on real files: the worked examples byte for byte, what each failure leaves on
// disk, and the bounds that keep damaged or hostile header fields from faulting.

#include "nwa/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "nwa/bytes.h"
#include "nwa/nwa_header.h"
#include "nwa/wav_header.h"
#include "platform/file.h"
#include "platform/file_faults.h"
#include "tests/support/fail_nth_read.h"
#include "tests/support/nwa_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes r = a;
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

Bytes WavHeaderBytes(const NwaHeader& h) {
  const WavHeader w = BuildWavHeader(h);
  return Bytes(w.bytes.begin(), w.bytes.end());
}

// 16-bit mono level 2 without runs: the example block 00 10 09 1E gives 20 10 20 10 00 00.
const Bytes kExampleBlock = {0x00, 0x10, 0x09, 0x1E};
const Bytes kExampleSamples = {0x20, 0x10, 0x20, 0x10, 0x00, 0x00};

NwaHeader ExampleHeader(int32_t blockCount = 1, int32_t blockSamples = 3,
                        int32_t lastBlockSamples = 3) {
  return CompressedHeader(1, 16, 2, false, blockCount, blockSamples, lastBlockSamples);
}

class Convert : public ::testing::Test {
 protected:
  TempDir m_dir;
  std::string m_in = m_dir / "in.nwa";
  std::string m_out = m_dir / "out.wav";
  ConversionOptions m_options;  // the defaults of ConvertNwaToWav

  bool Run(const Bytes& stream) {
    EXPECT_TRUE(WriteFileBytes(m_in, stream));
    return ConvertNwaFile(m_out.c_str(), m_in.c_str(), m_options).ok();
  }
  Bytes Output() const { return ReadFileBytes(m_out); }
};

TEST_F(Convert, StoredMonoExampleGives48Bytes) {
  const NwaHeader h = StoredHeader(1, 16, 22050, 4);
  ASSERT_EQ(h.sampleCount, 2);
  ASSERT_TRUE(Run(BuildStream(h, {}, Bytes{0x01, 0x00, 0xFF, 0xFF})));
  const Bytes expected = {'R',  'I',  'F', 'F', 40,   0,    0, 0, 'W',  'A',  'V',  'E',
                          'f',  'm',  't', ' ', 16,   0,    0, 0, 1,    0,    1,    0,
                          0x22, 0x56, 0,   0,   0x44, 0xAC, 0, 0, 2,    0,    16,   0,
                          'd',  'a',  't', 'a', 4,    0,    0, 0, 0x01, 0x00, 0xFF, 0xFF};
  EXPECT_EQ(Output(), expected);
}

TEST_F(Convert, CompressedExample) {
  NwaHeader h = ExampleHeader();
  h.streamSize = 52;
  ASSERT_EQ(h.dataSize, 6);
  ASSERT_TRUE(Run(BuildStream(h, {48}, kExampleBlock)));
  EXPECT_EQ(Output(), Concat(WavHeaderBytes(h), kExampleSamples));
}

TEST_F(Convert, EightBitStereoBlockThroughTheFile) {
  // Level 0 with runs: a run of two repeats both channels, then a difference on channel 0, then
  // a single repeat of channel 1.
  NwaHeader h = CompressedHeader(2, 8, 0, true, 1, 4, 4);
  ASSERT_TRUE(Run(BuildStream(h, {Bytes{0x80, 0x7F, 0x98, 0x26, 0x00}})));
  EXPECT_EQ(Output(), Concat(WavHeaderBytes(h), Bytes{0x80, 0x7F, 0x50, 0x7F}));
}

TEST_F(Convert, RunPastTheLastSampleReachesOnlyNSamplesOfTheFile) {
  // 40 28 00: a run of three samples where one is asked for.
  NwaHeader h = CompressedHeader(1, 8, 0, true, 1, 1, 1);
  ASSERT_TRUE(Run(BuildStream(h, {Bytes{0x40, 0x28, 0x00}})));
  EXPECT_EQ(Output(), Concat(WavHeaderBytes(h), Bytes{0x40}));
}

TEST_F(Convert, EmptyStoredStreamIsTheHeaderAlone) {
  const NwaHeader h = StoredHeader(2, 16, 44100, 0);
  ASSERT_TRUE(Run(HeaderBytes(h)));
  EXPECT_EQ(Output(), WavHeaderBytes(h));
  EXPECT_EQ(Output().size(), 44u);
}

TEST_F(Convert, NoBlocksIsTheHeaderAlone) {
  const NwaHeader h = CompressedHeader(2, 16, 3, true, 0, 4096, 0);
  ASSERT_TRUE(Run(HeaderBytes(h)));
  EXPECT_EQ(Output(), WavHeaderBytes(h));
}

TEST_F(Convert, BlockLengthsComeFromOffsetDifferencesOnly) {
  // Offsets 100 and 200 where 52 would be right: the first block is still read from 52 on, 100
  // bytes long, and the second is the 100 bytes behind it (streamSize 300).
  // Seven samples a block, so that a block of 100 bytes is within bounds.
  NwaHeader h = ExampleHeader(2, 7, 3);
  h.streamSize = 300;
  Bytes first = kExampleBlock, second = {0x00, 0x20, 0x09, 0x1E};
  first.resize(100, 0);
  second.resize(100, 0xEE);
  const Bytes behind(37, 0x55);  // ignored
  ASSERT_TRUE(Run(BuildStream(h, {100, 200}, Concat(Concat(first, second), behind))));
  EXPECT_EQ(Output(), Concat(WavHeaderBytes(h), Concat(Concat(kExampleSamples, Bytes(8, 0)),
                                                       Bytes{0x20, 0x20, 0x20, 0x20, 0, 0})));
}

TEST_F(Convert, ShortLastBlockWritesOnlyItsSamples) {
  // A ramp of 64 per sample is exactly representable at every level, so the round trip is exact
  // and every sample count shows.
  const PcmFormat f{1, 16, 22050};
  const Bytes pcm = MakeRamp(f, 250, 64);
  const Bytes stream = EncodeStream(pcm, OptionsFor(f, 2, false, 100));
  ASSERT_EQ(ParseNwaHeader(stream.data()).lastBlockSamples, 50);
  ASSERT_TRUE(Run(stream));
  EXPECT_EQ(WavData(Output()), pcm);
}

TEST_F(Convert, DamagedBlockDecodesOnFromWhatEarlierBlocksLeft) {
  // Block 1 holds its initial value only; its codes are read from the in-region bytes that
  // block 0 left behind (09 1E), and those are not cleared between blocks.
  NwaHeader h = ExampleHeader(2, 3, 3);
  ASSERT_TRUE(Run(BuildStream(h, {Concat(kExampleBlock, Bytes{0xAA}), Bytes{0x00, 0x20}})));
  EXPECT_EQ(Output(), Concat(WavHeaderBytes(h),
                             Concat(kExampleSamples, Bytes{0x20, 0x20, 0x20, 0x20, 0, 0})));
}

TEST_F(Convert, DamagedFirstBlockDecodesFromZeros) {
  // No block ever reached past byte 2: the codes read as zeros, that is repeats.
  NwaHeader h = ExampleHeader();
  ASSERT_TRUE(Run(BuildStream(h, {Bytes{0x00, 0x10}})));
  EXPECT_EQ(Output(), Concat(WavHeaderBytes(h), Bytes{0x00, 0x10, 0x00, 0x10, 0x00, 0x10}));
}

TEST_F(Convert, Stored24BitIsCopiedByteForByte) {
  Bytes pcm(6 * 50);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<unsigned char>(i * 7 + 3);
  const NwaHeader h = StoredHeader(2, 24, 48000, static_cast<int32_t>(pcm.size()));
  ASSERT_TRUE(Run(Concat(BuildStream(h, {}, pcm), Bytes(9, 0x42))));  // bytes behind: ignored
  const Bytes out = Output();
  EXPECT_EQ(WavData(out), pcm);
  EXPECT_EQ(LoadU16(out.data() + 32), 6);  // block align 3 x channels
  EXPECT_EQ(LoadU32(out.data() + 28), 288000u);
}

TEST_F(Convert, StoredStreamLargerThanOneCopyPiece) {
  Bytes pcm((5u << 19) + 6);  // 2.5 MiB and a bit
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<unsigned char>(i ^ (i >> 9));
  const NwaHeader h = StoredHeader(2, 16, 44100, static_cast<int32_t>(pcm.size()));
  const Bytes stream = BuildStream(h, {}, pcm);
  ASSERT_TRUE(Run(stream));
  EXPECT_EQ(WavData(Output()), pcm);

  // Cut in its second piece: what the file held, then zeros up to dataSize, and false.
  const size_t kept = (3u << 19) + 11;
  EXPECT_FALSE(Run(Bytes(stream.begin(), stream.begin() + 44 + kept)));
  Bytes expected(pcm.begin(), pcm.begin() + kept);
  expected.resize(pcm.size(), 0);
  const Bytes out = Output();
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 44), WavHeaderBytes(h));
  const Bytes data = WavData(out);
  ASSERT_EQ(data.size(), expected.size());
  EXPECT_TRUE(data == expected) << "first difference at "
                                << std::mismatch(data.begin(), data.end(), expected.begin()).first -
                                       data.begin();
}

TEST_F(Convert, ShortStoredStreamIsPaddedWithZerosAndFails) {
  const NwaHeader h = StoredHeader(1, 8, 8000, 10);
  EXPECT_FALSE(Run(BuildStream(h, {}, Bytes{1, 2, 3})));
  EXPECT_EQ(Output(), Concat(WavHeaderBytes(h), Bytes{1, 2, 3, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Convert, StoredStreamPromisingFarMoreThanItsFileIsNotPaddedWithoutEnd) {
  // 2 GB promised by a 60-byte file: the data that came and zeros, but not 2 GB of them.
  const NwaHeader h = StoredHeader(1, 8, 8000, 0x7FFFFFFF);
  EXPECT_FALSE(Run(BuildStream(h, {}, Bytes(16, 7))));
  const Bytes data = WavData(Output());
  ASSERT_GE(data.size(), 16u);
  EXPECT_LE(data.size(), size_t{2} << 20);
  Bytes expected(16, 7);
  expected.resize(data.size(), 0);
  EXPECT_TRUE(data == expected);
}

TEST_F(Convert, HeaderOnlyWithBlocksLeavesTheWavHeaderAlone) {
  const NwaHeader h = ExampleHeader();
  EXPECT_FALSE(Run(HeaderBytes(h)));
  EXPECT_EQ(Output(), WavHeaderBytes(h));
}

TEST_F(Convert, MissingOrShortInputCreatesNothing) {
  EXPECT_FALSE(ConvertNwaToWav(m_out.c_str(), (m_dir / "missing.nwa").c_str()));
  EXPECT_FALSE(FileExists(m_out));
  Bytes header = HeaderBytes(StoredHeader(1, 16, 22050, 0));
  header.pop_back();
  EXPECT_FALSE(Run(header));
  EXPECT_FALSE(FileExists(m_out));
  EXPECT_FALSE(Run(Bytes{}));
  EXPECT_FALSE(FileExists(m_out));
}

TEST_F(Convert, OutputThatCannotBeCreatedFails) {
  const std::string nowhere = m_dir / "no-such-folder";
  ASSERT_TRUE(WriteFileBytes(m_in, BuildStream(StoredHeader(1, 16, 22050, 4), {}, Bytes(4, 1))));
  EXPECT_FALSE(ConvertNwaToWav((nowhere + "/out.wav").c_str(), m_in.c_str()));
  EXPECT_FALSE(FileExists(nowhere));
}

// Headers the conversion refuses before the output exists: an existing file of that name keeps
// its bytes, and a missing one is not created.
struct RefusedCase {
  const char* name;
  NwaHeader header;
};

std::vector<RefusedCase> RefusedHeaders() {
  std::vector<RefusedCase> cases;
  NwaHeader h = ExampleHeader();
  h.channels = 3;
  cases.push_back({"threeChannels", h});
  h = ExampleHeader();
  h.channels = 0;
  cases.push_back({"noChannels", h});
  h = ExampleHeader();
  h.compressionLevel = 6;
  cases.push_back({"level6", h});
  h = ExampleHeader();
  h.compressionLevel = -2;
  cases.push_back({"levelMinus2", h});
  h = ExampleHeader();
  h.dataSize = 7;
  cases.push_back({"sizeRelation", h});
  // Compressed samples are 8 or 16 bits wide.
  cases.push_back({"compressed24Bit", CompressedHeader(1, 24, 2, false, 1, 3, 3)});
  cases.push_back({"compressed12Bit", CompressedHeader(1, 12, 2, false, 1, 3, 3)});
  cases.push_back({"compressedZeroBits", CompressedHeader(1, 0, 2, false, 1, 3, 3)});
  // Stored PCM of a negative size: 16 bits times -1 samples passes the size relation.
  h = StoredHeader(1, 16, 22050, 0);
  h.sampleCount = -1;
  h.dataSize = -2;
  cases.push_back({"storedNegativeSize", h});
  return cases;
}

TEST_F(Convert, RefusedHeaderNeverCreatesOrTouchesTheOutput) {
  const Bytes existing = {'k', 'e', 'e', 'p'};
  for (const RefusedCase& c : RefusedHeaders()) {
    SCOPED_TRACE(c.name);
    const Bytes stream = BuildStream(c.header, {48}, kExampleBlock);
    std::remove(m_out.c_str());
    ASSERT_TRUE(WriteFileBytes(m_in, stream));
    EXPECT_EQ(ConvertNwaFile(m_out.c_str(), m_in.c_str(), m_options).kind, FailureKind::kHeader);
    EXPECT_FALSE(FileExists(m_out));
    ASSERT_TRUE(WriteFileBytes(m_out, existing));
    EXPECT_FALSE(Run(stream));
    EXPECT_EQ(Output(), existing);
  }
}

// Streams whose header passes but whose fields lie. Each fails, leaving the WAV header and the
// samples of the blocks before the failing one.
struct LimitCase {
  const char* name;
  Bytes stream;
  Bytes samplesBefore;  // what reaches the file behind the WAV header
  FailureKind kind;
};

std::vector<LimitCase> LimitCases() {
  std::vector<LimitCase> cases;
  const Bytes block = kExampleBlock;
  auto with = [](NwaHeader h, auto change) {
    change(h);
    return h;
  };
  {
    NwaHeader h = ExampleHeader(3, 3, 3);
    Bytes body = Concat(block, Concat(block, block));
    cases.push_back(
        {"tableLongerThanTheFile",
         BuildStream(with(h, [](NwaHeader& x) { x.blockCount = 0x7FFFFFFF; }), {52, 56, 60}, body),
         {},
         FailureKind::kOffsetTable});
    cases.push_back(
        {"tableOneEntryShort", Bytes(BuildStream(h, {52, 56}, {})), {}, FailureKind::kOffsetTable});
    cases.push_back(
        {"negativeBlockCount",
         BuildStream(with(h, [](NwaHeader& x) { x.blockCount = -1; }), {56, 60, 64}, body),
         {},
         FailureKind::kHeader});
    // Block 1 is given a negative length; block 0 still reaches the file.
    NwaHeader g = ExampleHeader(3, 3, 3);
    g.streamSize = 64;
    cases.push_back({"negativeBlockLength", BuildStream(g, {56, 60, 50}, body), kExampleSamples,
                     FailureKind::kOffsetTable});
    // Longer than the in-region's 16 x 3 bytes, with the bytes there in the file.
    g.streamSize = 56 + 4 + 49;
    cases.push_back({"blockPastTheInRegion",
                     BuildStream(g, {56, 60, 60}, Concat(Concat(block, block), Bytes(49, 0))),
                     Concat(kExampleSamples, kExampleSamples), FailureKind::kOffsetTable});
    // The last block runs past the end of the file.
    g.streamSize = 60 + 40;
    cases.push_back({"lastBlockPastTheFile", BuildStream(g, {56, 60, 60}, Concat(block, block)),
                     Concat(kExampleSamples, kExampleSamples), FailureKind::kBlock});
  }
  {
    // More samples than eight times blockSamples: refused when the last block comes.
    NwaHeader h = ExampleHeader(2, 3, 25);
    cases.push_back({"lastBlockBeyondTheOutRegion", BuildStream(h, {block, block}), kExampleSamples,
                     FailureKind::kBlock});
  }
  cases.push_back({"negativeBlockSamples",
                   BuildStream(CompressedHeader(1, 16, 2, false, 2, -3, 3), {block, block}),
                   {},
                   FailureKind::kHeader});
  cases.push_back({"hugeBlockSamples",
                   BuildStream(CompressedHeader(1, 16, 2, false, 2, 0x7FFFFFFF, 3), {block, block}),
                   {},
                   FailureKind::kBlock});
  cases.push_back(
      {"hugeBlockSamples8Bit",
       BuildStream(CompressedHeader(2, 8, 2, true, 2, 0x40000000, 0x7FFFFFFF), {block, block}),
       {},
       FailureKind::kBlock});
  // No room at all for samples: a block with bytes, or one that asks for a sample, fails.
  cases.push_back({"zeroBlockSamplesWithBytes",
                   BuildStream(CompressedHeader(1, 16, 2, false, 1, 0, 0), {block}),
                   {},
                   FailureKind::kOffsetTable});
  cases.push_back({"zeroBlockSamplesAskingForOne",
                   BuildStream(CompressedHeader(1, 16, 2, false, 1, 0, 1), {Bytes{}}),
                   {},
                   FailureKind::kBlock});
  return cases;
}

TEST_F(Convert, LyingFieldsFailKeepingTheBlocksBefore) {
  for (const LimitCase& c : LimitCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(WriteFileBytes(m_in, c.stream));
    EXPECT_EQ(ConvertNwaFile(m_out.c_str(), m_in.c_str(), m_options).kind, c.kind);
    const Bytes out = Output();
    ASSERT_GE(out.size(), 44u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 44),
              WavHeaderBytes(ParseNwaHeader(c.stream.data())));
    EXPECT_EQ(WavData(out), c.samplesBefore);
  }
}

TEST_F(Convert, EightTimesBlockSamplesIsStillDecoded) {
  // The last block asks for 24 samples where blocks hold 3: its codes (all repeats, the bytes
  // behind it zeros that no block reached) fill the out-region to its bound.
  NwaHeader h = ExampleHeader(2, 3, 24);
  ASSERT_TRUE(Run(BuildStream(h, {kExampleBlock, Bytes{0x34, 0x12, 0x00, 0x00}})));
  Bytes expected = kExampleSamples;
  for (int i = 0; i < 24; ++i) expected.insert(expected.end(), {0x34, 0x12});
  EXPECT_EQ(WavData(Output()), expected);
}

TEST_F(Convert, RunsAtTheOutRegionsBoundStayInside) {
  // 8-bit mono with runs, 8 x blockSamples samples of 256-sample runs: the last run overhangs
  // the samples asked for by up to 255.
  // 257 samples asked for: the second run starts at the last of them and writes 255 more, which
  // fills the out-region (257 + 255 samples) exactly.
  NwaHeader h = CompressedHeader(1, 8, 0, true, 1, 40, 257);
  Bytes block = {0x5A};
  // Each run: code 0, run bit 1, the 2-bit value 3, the 8-bit length 255 (256 samples).
  uint32_t acc = 0;
  int count = 0;
  for (int run = 0; run < 2; ++run) {
    const uint32_t code = 0u | (1u << 3) | (3u << 4) | (255u << 6);
    acc |= code << count;
    count += 14;
    while (count >= 8) {
      block.push_back(static_cast<unsigned char>(acc));
      acc >>= 8;
      count -= 8;
    }
  }
  block.push_back(static_cast<unsigned char>(acc));
  ASSERT_TRUE(Run(BuildStream(h, {block})));
  EXPECT_EQ(WavData(Output()), Bytes(257, 0x5A));
}

TEST_F(Convert, ZeroBlockSamplesWithEmptyBlocksIsFine) {
  NwaHeader h = CompressedHeader(1, 16, 2, false, 3, 0, 0);
  ASSERT_TRUE(Run(BuildStream(h, {Bytes{}, Bytes{}, Bytes{}})));
  EXPECT_EQ(Output(), WavHeaderBytes(h));
}

TEST_F(Convert, NegativeSampleCountOfALastBlockWritesNothingForIt) {
  NwaHeader h = ExampleHeader(2, 3, 3);
  h.lastBlockSamples = -4;
  ASSERT_TRUE(Run(BuildStream(h, {kExampleBlock, kExampleBlock})));
  EXPECT_EQ(WavData(Output()), kExampleSamples);
}

// Fails the write calls from the `failAt`-th on (counting from 0), letting `partial` bytes of
// that one through.
class FailingWrites : public FileFaults {
 public:
  FailingWrites(int failAt, size_t partial) : m_failAt(failAt), m_partial(partial) {}
  bool FailWrite(size_t /*n*/, size_t& written) override {
    if (m_calls++ < m_failAt) return false;
    written = m_partial;
    return true;
  }

 private:
  int m_failAt;
  size_t m_partial;
  int m_calls = 0;
};

TEST_F(Convert, FailedWavHeaderWriteFails) {
  ASSERT_TRUE(WriteFileBytes(m_in, BuildStream(StoredHeader(1, 16, 22050, 4), {}, Bytes(4, 1))));
  FailingWrites faults(0, 10);
  ScopedFileFaults scope(faults);
  EXPECT_FALSE(ConvertNwaToWav(m_out.c_str(), m_in.c_str()));
  EXPECT_EQ(Output().size(), 10u);
}

TEST_F(Convert, FailedSampleWriteKeepsWhatWasWrittenBefore) {
  NwaHeader h = ExampleHeader(3, 3, 3);
  ASSERT_TRUE(WriteFileBytes(m_in, BuildStream(h, {kExampleBlock, kExampleBlock, kExampleBlock})));
  FailingWrites faults(2, 0);  // header, block 0, then block 1 fails
  ScopedFileFaults scope(faults);
  EXPECT_FALSE(ConvertNwaToWav(m_out.c_str(), m_in.c_str()));
  EXPECT_EQ(Output(), Concat(WavHeaderBytes(h), kExampleSamples));
}

TEST_F(Convert, FailedStoredWriteFails) {
  const NwaHeader h = StoredHeader(1, 8, 8000, 4);
  ASSERT_TRUE(WriteFileBytes(m_in, BuildStream(h, {}, Bytes{9, 8, 7, 6})));
  FailingWrites faults(1, 2);
  ScopedFileFaults scope(faults);
  EXPECT_FALSE(ConvertNwaToWav(m_out.c_str(), m_in.c_str()));
  EXPECT_EQ(Output(), Concat(WavHeaderBytes(h), Bytes{9, 8}));
}

TEST(DecodeNwaBlocks, RefusesHeadersTheConversionWouldNotPassOn) {
  TempDir dir;
  const std::string in = dir / "in.nwa", out = dir / "out.raw";
  NwaHeader good = ExampleHeader();
  good.streamSize = 52;
  ASSERT_TRUE(WriteFileBytes(in, BuildStream(good, {48}, kExampleBlock)));
  unsigned char skipped[kNwaHeaderSize];
  NwaHeader badChannels = good, stored = good, wide = CompressedHeader(1, 24, 2, false, 1, 3, 3);
  badChannels.channels = 4;
  stored.compressionLevel = -1;
  struct Case {
    NwaHeader header;
    bool ok;
  };
  for (const Case& c :
       {Case{good, true}, Case{badChannels, false}, Case{stored, false}, Case{wide, false}}) {
    File input, output;
    ASSERT_TRUE(input.Open(in.c_str(), FileMode::kReadShared));
    ASSERT_TRUE(input.ReadExact(skipped, sizeof skipped));
    ASSERT_TRUE(output.Open(out.c_str(), FileMode::kCreateShareRead));
    EXPECT_EQ(DecodeNwaBlocks(output, input, c.header, input.Size()), c.ok);
    output.Close();
    EXPECT_EQ(ReadFileBytes(out), c.ok ? kExampleSamples : Bytes{});
  }
  // Without a known input size the loop still works, within its fixed allowance.
  File input, output;
  ASSERT_TRUE(input.Open(in.c_str(), FileMode::kReadShared));
  ASSERT_TRUE(input.ReadExact(skipped, sizeof skipped));
  ASSERT_TRUE(output.Open(out.c_str(), FileMode::kCreateShareRead));
  EXPECT_TRUE(DecodeNwaBlocks(output, input, good, -1));
  output.Close();
  EXPECT_EQ(ReadFileBytes(out), kExampleSamples);
}

// Reads and writes of a conversion in order, sizes included; the `failWrite`-th write (counting
// from 0, the WAV header's included) puts out half its bytes and fails.
class RecordedFiles : public FileFaults {
 public:
  std::vector<std::pair<char, size_t>> ops;
  int failWrite = -1;

  bool FailWrite(size_t n, size_t& written) override {
    ops.emplace_back('w', n);
    written = n / 2;
    return m_writes++ == failWrite;
  }
  bool FailRead(size_t n) override {
    ops.emplace_back('r', n);
    return false;
  }

 private:
  int m_writes = 0;
};

// Twelve blocks of 512 stereo frames: 2 KiB of samples each.
Bytes TwelveBlockStream() {
  const PcmFormat format{2, 16, 44100};
  return EncodeStream(MakeMusic(format, 12 * 512, 4), OptionsFor(format, 2, false, 1024));
}

TEST_F(Convert, EachBlockIsWrittenBeforeTheNextIsRead) {
  const Bytes stream = TwelveBlockStream();
  ASSERT_EQ(ParseNwaHeader(stream.data()).blockCount, 12);
  RecordedFiles files;
  {
    ScopedFileFaults scope(files);
    ASSERT_TRUE(Run(stream));
  }
  // Header, table, then a block read and its 2048 bytes written, twelve times.
  ASSERT_EQ(files.ops.size(), 3u + 2 * 12);
  EXPECT_EQ(files.ops[0], std::make_pair('r', size_t{kNwaHeaderSize}));
  EXPECT_EQ(files.ops[1], std::make_pair('w', size_t{kWavHeaderSize}));
  EXPECT_EQ(files.ops[2], std::make_pair('r', size_t{4 * 12}));
  for (size_t b = 0; b < 12; ++b) {
    EXPECT_EQ(files.ops[3 + 2 * b].first, 'r') << b;
    EXPECT_EQ(files.ops[4 + 2 * b], std::make_pair('w', size_t{2048})) << b;
  }
}

TEST_F(Convert, FailingSampleWriteKeepsEveryBlockBeforeIt) {
  const Bytes stream = TwelveBlockStream();
  RecordedFiles clean;
  {
    ScopedFileFaults scope(clean);
    ASSERT_TRUE(Run(stream));
  }
  const Bytes whole = Output();
  // The 6th block's write (write 0 is the WAV header) fails half way.
  RecordedFiles files;
  files.failWrite = 6;
  {
    ScopedFileFaults scope(files);
    EXPECT_FALSE(Run(stream));
  }
  const Bytes left = Output();
  ASSERT_EQ(left.size(), kWavHeaderSize + 5 * 2048 + 1024);
  EXPECT_TRUE(std::equal(left.begin(), left.end(), whole.begin()));
}

TEST_F(Convert, BatchedWritesGiveTheSameFileInFewerWrites) {
  const Bytes stream = TwelveBlockStream();
  ASSERT_TRUE(Run(stream));
  const Bytes oneByOne = Output();
  m_options.batchedWrites = true;
  RecordedFiles files;
  {
    ScopedFileFaults scope(files);
    ASSERT_TRUE(Run(stream));
  }
  EXPECT_EQ(Output(), oneByOne);
  size_t writes = 0;
  for (const auto& op : files.ops) writes += op.first == 'w';
  // The WAV header, then the 24 KiB of samples in two writes: a batch keeps room for a whole
  // out-region, run overhang included, so the last block goes out on its own.
  EXPECT_EQ(writes, 3u);
  // A failing read still finds the blocks before it written.
  FailNthRead failing(7);  // header, table, then the 5th block
  {
    ScopedFileFaults scope(failing);
    EXPECT_FALSE(Run(stream));
  }
  EXPECT_EQ(Output(), Bytes(oneByOne.begin(), oneByOne.begin() + kWavHeaderSize + 4 * 2048));
}

}  // namespace
}  // namespace quenby::test
