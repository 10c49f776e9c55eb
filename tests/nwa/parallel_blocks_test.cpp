// The block loop on several threads against the plain one: the same result and kind of failure,
// the same bytes on disk, for good streams and for every kind of damage the plain loop has a
// defined answer to (cut files, flipped bits, lying offsets, blocks whose codes run on into what
// earlier blocks left in the in-region, odd last-block counts, failing reads and a disk that
// fills up).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "nwa/bytes.h"
#include "nwa/convert.h"
#include "nwa/nwa_header.h"
#include "platform/file_faults.h"
#include "tests/support/disk_full.h"
#include "tests/support/fail_nth_read.h"
#include "tests/support/nwa_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

struct Outcome {
  bool ok = false;
  FailureKind kind = FailureKind::kNone;
  int systemError = 0;
  bool exists = false;
  Bytes file;
};

class ParallelBlocks : public ::testing::Test {
 protected:
  TempDir m_dir;
  std::string m_in = m_dir / "in.nwa";
  std::string m_out = m_dir / "out.wav";

  // `faults` is made afresh for every conversion, so that each starts from the same state.
  template <typename MakeFaults>
  Outcome Convert(int threads, MakeFaults makeFaults) {
    std::remove(m_out.c_str());
    auto faults = makeFaults();
    const ScopedFileFaults installed(faults);
    ConversionOptions options;
    options.threads = threads;
    Outcome o;
    const Failure failure = ConvertNwaFile(m_out.c_str(), m_in.c_str(), options);
    o.ok = failure.ok();
    o.kind = failure.kind;
    o.systemError = failure.systemError;
    o.exists = FileExists(m_out);
    o.file = ReadFileBytes(m_out);
    return o;
  }

  Outcome Convert(int threads) {
    return Convert(threads, [] { return FileFaults(); });
  }

  // Converts `stream` plainly and on 2, 3 and 8 threads; every outcome must be the plain one.
  template <typename MakeFaults>
  Outcome ExpectSameAsPlain(const Bytes& stream, const std::string& what, MakeFaults makeFaults) {
    EXPECT_TRUE(WriteFileBytes(m_in, stream));
    const Outcome plain = Convert(1, makeFaults);
    for (int threads : {2, 3, 8}) {
      const Outcome parallel = Convert(threads, makeFaults);
      EXPECT_EQ(parallel.ok, plain.ok) << what << ", " << threads << " threads";
      EXPECT_EQ(FailureKindName(parallel.kind), std::string(FailureKindName(plain.kind)))
          << what << ", " << threads << " threads";
      EXPECT_EQ(parallel.systemError, plain.systemError) << what << ", " << threads << " threads";
      EXPECT_EQ(parallel.exists, plain.exists) << what << ", " << threads << " threads";
      EXPECT_TRUE(parallel.file == plain.file)
          << what << ", " << threads << " threads: " << parallel.file.size() << " bytes against "
          << plain.file.size();
    }
    return plain;
  }

  Outcome ExpectSameAsPlain(const Bytes& stream, const std::string& what) {
    return ExpectSameAsPlain(stream, what, [] { return FileFaults(); });
  }
};

struct StreamKind {
  int16_t channels;
  int16_t bitsPerSample;
  int32_t level;
  bool runLength;
};

const StreamKind kKinds[] = {
    {2, 16, 2, true}, {2, 16, 0, false}, {1, 16, 5, true}, {2, 8, 3, true},
    {1, 8, 1, false}, {2, 16, 4, false}, {1, 16, 3, true},
};

// Small blocks, so that a stream of a few hundred KiB spans several of the parallel loop's
// batches, and a little silence, so that runs and repeats occur.
Bytes Stream(const StreamKind& k, int32_t frames = 40000, uint32_t seed = 1) {
  const PcmFormat f{k.channels, k.bitsPerSample, 44100};
  Bytes pcm = MakeMusic(f, frames, seed);
  const Bytes quiet = MakeSilence(f, frames / 8);
  pcm.insert(pcm.begin() + static_cast<std::ptrdiff_t>(pcm.size() / 2), quiet.begin(), quiet.end());
  return EncodeStream(pcm, OptionsFor(f, k.level, k.runLength, 64 * k.channels));
}

int32_t BlockCount(const Bytes& s) { return ParseNwaHeader(s.data()).blockCount; }
size_t TableEnd(const Bytes& s) { return kNwaHeaderSize + 4 * static_cast<size_t>(BlockCount(s)); }
int32_t Offset(const Bytes& s, int32_t i) { return LoadI32(s.data() + kNwaHeaderSize + 4 * i); }
void SetOffset(Bytes& s, int32_t i, int32_t v) {
  StoreU32(s.data() + kNwaHeaderSize + 4 * i, static_cast<uint32_t>(v));
}

TEST_F(ParallelBlocks, GoodStreamsGiveThePlainBytesInFewerWrites) {
  for (const StreamKind& k : kKinds) {
    const std::string what = std::to_string(k.channels) + "ch " + std::to_string(k.bitsPerSample) +
                             "-bit level " + std::to_string(k.level) + (k.runLength ? " rle" : "");
    const Bytes s = Stream(k);
    ASSERT_FALSE(s.empty());
    ASSERT_GT(BlockCount(s), 600) << what;
    const Outcome plain = ExpectSameAsPlain(s, what);
    EXPECT_TRUE(plain.ok) << what;
    // The threads did the work: the samples went out in a few large writes, not one per block.
    int writes = 0;
    Convert(4, [&writes] {
      struct Count : FileFaults {
        int* writes;
        bool FailWrite(size_t, size_t&) override {
          ++*writes;
          return false;
        }
      } c;
      c.writes = &writes;
      return c;
    });
    EXPECT_LT(writes, BlockCount(s) / 4) << what;
  }
}

TEST_F(ParallelBlocks, DefaultBlockSizeAcrossBatches) {
  // Blocks of 8192 frames and 12 seconds: over 4 MiB of samples, more than one batch.
  const PcmFormat f{2, 16, 44100};
  const Bytes s = EncodeStream(MakeMusic(f, 44100 * 12, 3), OptionsFor(f, 2, true));
  ASSERT_FALSE(s.empty());
  EXPECT_TRUE(ExpectSameAsPlain(s, "12 s stereo").ok);
}

TEST_F(ParallelBlocks, CutShortFiles) {
  const Bytes s = Stream(kKinds[0]);
  const int32_t blocks = BlockCount(s);
  std::vector<size_t> cuts = {kNwaHeaderSize + 2, TableEnd(s) - 1, TableEnd(s), TableEnd(s) + 3,
                              s.size() - 1};
  for (int32_t i : {1, blocks / 3, blocks / 2 + 1, blocks - 1}) {
    const size_t at = static_cast<size_t>(Offset(s, i));
    cuts.push_back(at);      // just before block i: blocks 0 .. i-1 complete
    cuts.push_back(at + 5);  // within block i
  }
  for (size_t cut : cuts) {
    const Bytes shorter(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(cut));
    const Outcome plain = ExpectSameAsPlain(shorter, "cut at " + std::to_string(cut));
    EXPECT_FALSE(plain.ok);
  }
}

TEST_F(ParallelBlocks, FlippedBitsInTheBlocks) {
  std::mt19937 random(7);
  for (const StreamKind& k : kKinds) {
    const Bytes s = Stream(k, 20000, 5);
    for (int round = 0; round < 3; ++round) {
      Bytes damaged = s;
      std::uniform_int_distribution<size_t> at(TableEnd(s), s.size() - 1);
      for (int flip = 0; flip < 40; ++flip) {
        damaged[at(random)] ^= static_cast<uint8_t>(1u << (random() % 8));
      }
      ExpectSameAsPlain(damaged, "flips, level " + std::to_string(k.level) + " round " +
                                     std::to_string(round));
    }
  }
}

TEST_F(ParallelBlocks, OffsetsThatLie) {
  std::mt19937 random(11);
  for (const StreamKind& k : {kKinds[0], kKinds[3], kKinds[2]}) {
    const Bytes s = Stream(k, 20000, 9);
    const int32_t blocks = BlockCount(s);
    std::uniform_int_distribution<int32_t> block(1, blocks - 1);
    std::uniform_int_distribution<int32_t> shift(-60, 60);
    for (int round = 0; round < 6; ++round) {
      Bytes lying = s;
      for (int change = 0; change < 1 + round * 4; ++change) {
        const int32_t i = block(random);
        SetOffset(lying, i, Offset(lying, i) + shift(random));
      }
      ExpectSameAsPlain(lying, "lying offsets, round " + std::to_string(round));
    }
    // A block longer than any block can be, and one of negative length, half way through.
    Bytes tooLong = s;
    SetOffset(tooLong, blocks / 2, Offset(tooLong, blocks / 2 - 1) + 1000000);
    EXPECT_FALSE(ExpectSameAsPlain(tooLong, "too long").ok);
    Bytes negative = s;
    SetOffset(negative, blocks / 2, Offset(negative, blocks / 2 - 1) - 1);
    EXPECT_FALSE(ExpectSameAsPlain(negative, "negative length").ok);
  }
}

TEST_F(ParallelBlocks, BlocksReadingOnIntoBytesEarlierBlocksLeft) {
  const Bytes s = Stream(kKinds[0], 20000, 13);
  const int32_t blocks = BlockCount(s);
  {
    // Every block cut to 2 bytes short of its length: each one's last codes come from the
    // in-region, and the blocks behind it shift.
    Bytes cut = s;
    for (int32_t i = 1; i < blocks; ++i) SetOffset(cut, i, Offset(s, i) - 2 * i);
    ExpectSameAsPlain(cut, "every block 2 bytes short");
  }
  {
    // One long block, then thousands of blocks that hold their initial values only: each of
    // them decodes the long block's codes from the in-region, in every batch.
    const PcmFormat f{2, 16, 44100};
    const Bytes one = EncodeStream(MakeMusic(f, 1024, 2), OptionsFor(f, 2, true, 2048));
    ASSERT_EQ(BlockCount(one), 1);
    const Bytes first(one.begin() + static_cast<std::ptrdiff_t>(TableEnd(one)), one.end());
    std::vector<Bytes> body = {first};
    for (int i = 0; i < 9000; ++i) {
      body.push_back(Bytes{static_cast<uint8_t>(i), 0x10, static_cast<uint8_t>(i >> 8), 0x20});
    }
    NwaHeader h = CompressedHeader(2, 16, 2, true, static_cast<int32_t>(body.size()), 512, 512);
    EXPECT_TRUE(ExpectSameAsPlain(BuildStream(h, body), "initial values only").ok);
  }
  {
    // Random bytes in blocks of random length, over many batches: which earlier block a stale
    // byte comes from changes from byte to byte, and a third of the blocks read on into them.
    std::vector<Bytes> body;
    std::mt19937 random(3);
    for (int i = 0; i < 12000; ++i) {
      Bytes b(static_cast<size_t>(2 + random() % 200));
      for (uint8_t& byte : b) byte = static_cast<uint8_t>(random());
      body.push_back(b);
    }
    NwaHeader h = CompressedHeader(1, 8, 0, true, static_cast<int32_t>(body.size()), 100, 100);
    ExpectSameAsPlain(BuildStream(h, body), "random blocks");
  }
}

TEST_F(ParallelBlocks, LastBlockSampleCounts) {
  const Bytes s = Stream(kKinds[3], 20000, 17);
  const int32_t blockSamples = ParseNwaHeader(s.data()).blockSamples;
  for (int32_t last : {0, -5, 1, blockSamples - 1, blockSamples, 3 * blockSamples, 8 * blockSamples,
                       8 * blockSamples + 1}) {
    Bytes v = s;
    StoreU32(v.data() + 36, static_cast<uint32_t>(last));
    ExpectSameAsPlain(v, "lastBlockSamples " + std::to_string(last));
  }
}

TEST_F(ParallelBlocks, ReadFailures) {
  const Bytes s = Stream(kKinds[0]);
  const int32_t blocks = BlockCount(s);
  for (int read : {1, 2, 3, 4, blocks / 3, blocks / 2, blocks, blocks + 1, blocks + 2}) {
    const Outcome plain = ExpectSameAsPlain(s, "read " + std::to_string(read) + " fails",
                                            [read] { return FailNthRead(read); });
    EXPECT_FALSE(plain.ok) << read;
  }
  // The last block's read is read blocks + 2; one more never comes.
  EXPECT_TRUE(ExpectSameAsPlain(s, "no read fails", [&] { return FailNthRead(blocks + 3); }).ok);
}

TEST_F(ParallelBlocks, DiskFillingUp) {
  const Bytes s = Stream(kKinds[1]);
  const Outcome whole = ExpectSameAsPlain(s, "room enough", [] { return DiskFull(SIZE_MAX); });
  ASSERT_TRUE(whole.ok);
  for (size_t room : {size_t{0}, size_t{20}, size_t{44}, size_t{45}, size_t{5000},
                      whole.file.size() / 2, whole.file.size() - 1}) {
    const Outcome plain =
        ExpectSameAsPlain(s, "room for " + std::to_string(room), [room] { return DiskFull(room); });
    EXPECT_FALSE(plain.ok);
    EXPECT_EQ(plain.file.size(), room);
  }
  EXPECT_TRUE(ExpectSameAsPlain(s, "room for all", [&] { return DiskFull(whole.file.size()); }).ok);
}

TEST_F(ParallelBlocks, AWriteThatFailsBeforeADamagedBlockIsTheFailure) {
  // The file ends in the last third; the disk is full after the first third. Every block the
  // disk refuses comes before the one that is cut short, so both loops report the write.
  const Bytes s = Stream(kKinds[1]);
  const size_t cut = static_cast<size_t>(Offset(s, BlockCount(s) * 3 / 4)) + 7;
  const Bytes shorter(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(cut));
  const Outcome plain =
      ExpectSameAsPlain(shorter, "disk full, then cut short", [] { return DiskFull(40000); });
  EXPECT_EQ(plain.kind, FailureKind::kOutputWrite);
  EXPECT_EQ(plain.systemError, OutOfSpaceError());
  // With room enough, the cut is the failure.
  EXPECT_EQ(ExpectSameAsPlain(shorter, "cut short").kind, FailureKind::kBlock);
}

}  // namespace
}  // namespace quenby::test
