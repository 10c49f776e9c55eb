// The description of an NWA stream's layout (quenby info): each departure from a well-made file
// is found once, and a well-made file has none.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nwa/stream_info.h"
#include "platform/file.h"
#include "tests/support/nwa_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

// Runs DescribeNwaStream over small streams written to a temporary file and checks which of three
// places a defect lands in. A file too short for a header is a returned failure, a header that
// fails its check is kept in headerProblem, and a layout that contradicts itself or the file adds
// to layoutProblems. DescribeBytes carries each stream through disk and returns failure and
// description together. The last test computes frames and duration from a header alone.
struct Described {
  Failure failure;
  NwaStreamInfo info;
};

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. The file is
// declared after the directory, so it is destroyed first.
Described DescribeBytes(const Bytes& bytes) {
  TempDir dir;
  const std::string path = dir / "s.nwa";
  EXPECT_TRUE(WriteFileBytes(path, bytes));
  File file;
  EXPECT_TRUE(file.Open(path.c_str(), FileMode::kReadShared));
  Described d;
  d.failure = DescribeNwaStream(file, file.Size(), d.info);
  return d;
}

// Two blocks of 4 and 3 samples, 16-bit mono; the blocks' bytes need not decode.
NwaHeader TwoBlocks() { return CompressedHeader(1, 16, 2, false, 2, 4, 3); }
// With a 44-byte header and two 4-byte offsets, the blocks begin at 52 and 58 and the stream ends
// at 63.
const std::vector<Bytes> kBlocks = {Bytes(6, 0), Bytes(5, 0)};

TEST(StreamInfo, EachDepartureFromAWellMadeLayoutIsOneProblem) {
  struct Case {
    const char* what;
    Bytes stream;
    size_t problems;
  };
  // Each case below changes one thing in this well-made stream, so a count above 1 means that one
  // defect was reported twice.
  NwaHeader h = TwoBlocks();
  std::vector<int32_t> offsets = BackToBackOffsets(h, kBlocks);
  const Bytes body = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  NwaHeader longer = h;
  longer.streamSize += 5;  // the last block ends past the end of the file
  NwaHeader shorter = h;
  shorter.streamSize -= 1;  // the file has a byte behind the stream
  NwaHeader samples = h;
  samples.sampleCount += 1;
  // The blocks hold 4 + 3 = 7 samples while the header now says 8. The data size must grow by one
  // 2-byte sample too, or the header check would fail first.
  samples.dataSize += 2;  // still passes the header check
  Bytes cutTable = BuildStream(h, offsets, body);
  // Leaves one of the two offsets, so the table itself is incomplete.
  cutTable.resize(kNwaHeaderSize + 4);
  const Case cases[] = {
      {"well made", BuildStream(h, offsets, body), 0},
      {"first offset not behind the table", BuildStream(h, {offsets[0] + 1, offsets[1]}, body), 1},
      {"offsets not increasing", BuildStream(h, {offsets[0], offsets[0]}, body), 1},
      {"stream size past the end", BuildStream(longer, offsets, body), 1},
      {"stream size short of the file", BuildStream(shorter, offsets, body), 1},
      {"block samples do not add up", BuildStream(samples, offsets, body), 1},
      {"table cut short", cutTable, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Described d = DescribeBytes(c.stream);
    ASSERT_TRUE(d.failure.ok()) << d.failure.Describe();
    EXPECT_TRUE(d.info.headerProblem.ok());
    EXPECT_EQ(d.info.layoutProblems.size(), c.problems)
        << ::testing::PrintToString(d.info.layoutProblems);
  }
}

TEST(StreamInfo, StoredPcmShorterThanItsHeaderSays) {
  Bytes stream = HeaderBytes(StoredHeader(2, 16, 22050, 8));
  // Eight bytes of PCM are exactly what the header announces; dropping one byte below must be
  // reported once.
  stream.insert(stream.end(), 8, 0);
  EXPECT_TRUE(DescribeBytes(stream).info.layoutProblems.empty());
  stream.resize(stream.size() - 1);
  EXPECT_EQ(DescribeBytes(stream).info.layoutProblems.size(), 1u);
}

TEST(StreamInfo, AShortFileIsAFailureAndABadHeaderIsDescribedWithItsProblem) {
  EXPECT_EQ(DescribeBytes(Bytes(20, 0)).failure.kind, FailureKind::kHeader);
  NwaHeader h = TwoBlocks();
  h.channels = 3;
  // Three channels fail the header check, yet the call succeeds and the parsed header stays
  // available for display.
  const Described d = DescribeBytes(BuildStream(h, kBlocks));
  EXPECT_TRUE(d.failure.ok());
  EXPECT_EQ(d.info.headerProblem.kind, FailureKind::kHeader);
  EXPECT_EQ(d.info.header.channels, 3);
}

TEST(StreamInfo, AHugeBlockCountIsNotReadBeyondTheFile) {
  NwaHeader h = TwoBlocks();
  // A table for this count would take almost 8 GiB, while the file has 63 bytes. The table must be
  // reported as not read.
  h.blockCount = 0x7FFFFFFF;
  const Described d = DescribeBytes(BuildStream(h, {52, 58}, Bytes(11, 0)));
  EXPECT_TRUE(d.failure.ok());
  EXPECT_FALSE(d.info.tableRead);
  EXPECT_FALSE(d.info.layoutProblems.empty());
}

TEST(StreamInfo, FramesAndDuration) {
  // At 4 bytes a frame this is 22050 frames, one second at this rate.
  NwaHeader h = StoredHeader(2, 16, 22050, 4 * 22050);
  EXPECT_EQ(FramesOf(h), 22050);
  EXPECT_DOUBLE_EQ(DurationOf(h), 1.0);
  // A zero rate gives a duration of 0, where a plain floating-point division would give infinity.
  h.sampleRate = 0;
  EXPECT_EQ(DurationOf(h), 0.0);
}

}  // namespace
}  // namespace quenby::test
