// Why a conversion failed: damaged streams and I/O faults, each with the kind of failure it must
// give, the file the failure names and, for I/O faults, the system's error code. Every case runs
// through the plain block loop, the plain loop with batched writes, and the threaded loop, which
// must all give the same answer.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nwa/bytes.h"
#include "nwa/convert.h"
#include "nwa/nwa_header.h"
#include "platform/file_faults.h"
#include "tests/support/disk_full.h"
#include "tests/support/fail_nth_read.h"
#include "tests/support/nwa_fixtures.h"
#include "tests/support/small_filesystem.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

// Refuses to open the files opened in `mode`, as for a file another program holds locked.
class RefuseOpen : public FileFaults {
 public:
  explicit RefuseOpen(FileMode mode) : m_mode(mode) {}
  bool FailOpen(const char*, FileMode mode) override { return mode == m_mode; }

 private:
  FileMode m_mode;
};

// A failure reported with some error code of the system, whichever it is on this one.
constexpr int kAnySystemError = INT_MIN;

using MakeFaults = std::function<std::unique_ptr<FileFaults>()>;

template <typename T, typename... Args>
MakeFaults Faults(Args... args) {
  return [=] { return std::make_unique<T>(args...); };
}

enum class Where { kInput, kOutput, kMissingFolder, kInputIsAFolder, kMissingInput };

struct FailureCase {
  std::string name;
  Bytes stream;
  FailureKind kind;
  int systemError = 0;  // 0 for faults of the format itself
  MakeFaults faults = nullptr;
  Where where = Where::kInput;
};

// 48 blocks of 256 stereo frames: enough for the threaded loop to take the stream.
constexpr int32_t kBlockSamples = 512;

Bytes GoodStream() {
  const PcmFormat f{2, 16, 44100};
  return EncodeStream(MakeMusic(f, 48 * 256, 21), OptionsFor(f, 2, true, kBlockSamples));
}

int32_t Offset(const Bytes& s, int32_t i) { return LoadI32(s.data() + kNwaHeaderSize + 4 * i); }
void SetOffset(Bytes& s, int32_t i, int32_t v) {
  StoreU32(s.data() + kNwaHeaderSize + 4 * i, static_cast<uint32_t>(v));
}
Bytes Cut(const Bytes& s, size_t size) {
  return Bytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(size));
}
template <typename Change>
Bytes WithHeader(Bytes s, Change change) {
  NwaHeader h = ParseNwaHeader(s.data());
  change(h);
  SerializeNwaHeader(h, s.data());
  return s;
}

std::vector<FailureCase> Cases() {
  const Bytes good = GoodStream();
  const int32_t blocks = ParseNwaHeader(good.data()).blockCount;
  const auto size = static_cast<int32_t>(good.size());
  std::vector<FailureCase> cases;
  using K = FailureKind;

  // The header.
  cases.push_back({"emptyFile", {}, K::kHeader});
  cases.push_back({"shorterThanTheHeader", Cut(good, 20), K::kHeader});
  cases.push_back(
      {"threeChannels", WithHeader(good, [](NwaHeader& h) { h.channels = 3; }), K::kHeader});
  cases.push_back(
      {"level7", WithHeader(good, [](NwaHeader& h) { h.compressionLevel = 7; }), K::kHeader});
  cases.push_back(
      {"sizeRelation", WithHeader(good, [](NwaHeader& h) { ++h.dataSize; }), K::kHeader});
  cases.push_back({"compressed24Bit",
                   WithHeader(good,
                              [](NwaHeader& h) {
                                h.bitsPerSample = 24;
                                h.dataSize = 3 * h.sampleCount;
                              }),
                   K::kHeader});
  cases.push_back({"negativeBlockCount", WithHeader(good, [](NwaHeader& h) { h.blockCount = -1; }),
                   K::kHeader});
  cases.push_back({"negativeBlockSamples",
                   WithHeader(good, [](NwaHeader& h) { h.blockSamples = -1; }), K::kHeader});
  {
    NwaHeader h = StoredHeader(1, 16, 22050, 0);
    h.sampleCount = -1;
    h.dataSize = -2;
    cases.push_back({"storedNegativeSize", BuildStream(h, {}, Bytes(8, 1)), K::kHeader});
  }

  // The offset table.
  cases.push_back({"tableCutShort", Cut(good, kNwaHeaderSize + 4 * 10), K::kOffsetTable});
  cases.push_back({"moreBlocksThanTheTableHolds",
                   WithHeader(good, [](NwaHeader& h) { h.blockCount = 100000; }), K::kOffsetTable});
  {
    Bytes s = good;
    SetOffset(s, 20, Offset(s, 19) - 1);
    cases.push_back({"negativeBlockLength", s, K::kOffsetTable});
    s = good;
    SetOffset(s, 20, Offset(s, 19) + 1000000);
    cases.push_back({"blockLongerThanAnyBlockCanBe", s, K::kOffsetTable});
    cases.push_back(
        {"lastBlockOfNegativeLength",
         WithHeader(good, [&](NwaHeader& h) { h.streamSize = Offset(good, blocks - 1) - 2; }),
         K::kOffsetTable});
  }

  // The blocks.
  cases.push_back(
      {"blockCutShort", Cut(good, static_cast<size_t>(Offset(good, 30)) + 7), K::kBlock});
  {
    // Within what a block may be, but past the end of the file.
    Bytes s = good;
    SetOffset(s, blocks - 1, Offset(s, blocks - 2) + 16 * kBlockSamples - 1);
    cases.push_back({"offsetPastTheEndOfTheFile", s, K::kBlock});
    cases.push_back({"streamSizePastTheEndOfTheFile",
                     WithHeader(good, [&](NwaHeader& h) { h.streamSize = size + 100; }),
                     K::kBlock});
  }
  cases.push_back(
      {"lastBlockClaimsMoreThanEightBlocks",
       WithHeader(good, [](NwaHeader& h) { h.lastBlockSamples = 8 * kBlockSamples + 1; }),
       K::kBlock});
  {
    // Blocks of their initial values alone that claim 4000 samples each: after some twenty of
    // them more samples than a file of 364 bytes can code.
    const std::vector<Bytes> body(40, Bytes{0x00, 0x10, 0x00, 0x20});
    NwaHeader h = CompressedHeader(2, 16, 2, true, 40, 4000, 4000);
    cases.push_back({"moreSamplesThanTheFileCanCode", BuildStream(h, body), K::kBlock});
  }
  {
    // Buffers for 2^30 samples a block, which a file of 64 KiB cannot justify.
    std::vector<Bytes> body(40, Bytes{0x00, 0x10});
    body.back().resize(64 << 10, 0);
    NwaHeader h = CompressedHeader(1, 16, 2, false, 40, 1 << 30, 1);
    cases.push_back({"buffersBeyondTheBudget", BuildStream(h, body), K::kTooLarge});
  }

  // Stored PCM.
  const Bytes stored = BuildStream(StoredHeader(2, 16, 44100, 4000), {}, Bytes(4000, 0x33));
  cases.push_back({"storedCutShort", Cut(stored, 1000), K::kBlock});

  // The input cannot be read.
  const int readFault = ReadFaultError();
  cases.push_back({"inputLocked", good, K::kInputUnreadable, AccessDeniedError(),
                   Faults<RefuseOpen>(FileMode::kReadShared)});
  cases.push_back(
      {"inputMissing", good, K::kInputUnreadable, kAnySystemError, nullptr, Where::kMissingInput});
  cases.push_back({"inputIsAFolder", good, K::kInputUnreadable, kAnySystemError, nullptr,
                   Where::kInputIsAFolder});
  cases.push_back(
      {"headerReadFails", good, K::kInputUnreadable, readFault, Faults<FailNthRead>(1)});
  cases.push_back({"tableReadFails", good, K::kInputUnreadable, readFault, Faults<FailNthRead>(2)});
  // Reads 1 and 2 are the header and the table, then one read per block.
  cases.push_back(
      {"blockReadFails", good, K::kInputUnreadable, readFault, Faults<FailNthRead>(2 + 25)});
  cases.push_back(
      {"storedReadFails", stored, K::kInputUnreadable, readFault, Faults<FailNthRead>(2)});

  // The output cannot be made or written.
  cases.push_back({"outputFolderMissing", good, K::kOutputCreate, kAnySystemError, nullptr,
                   Where::kMissingFolder});
  cases.push_back({"outputLocked", good, K::kOutputCreate, AccessDeniedError(),
                   Faults<RefuseOpen>(FileMode::kCreateNew), Where::kOutput});
  const int full = OutOfSpaceError();
  cases.push_back({"diskFullAtTheWavHeader", good, K::kOutputWrite, full,
                   Faults<DiskFull>(size_t{10}), Where::kOutput});
  cases.push_back({"diskFullInTheSamples", good, K::kOutputWrite, full,
                   Faults<DiskFull>(size_t{9000}), Where::kOutput});
  cases.push_back({"diskFullBeforeABlockCutShort", Cut(good, static_cast<size_t>(Offset(good, 40))),
                   K::kOutputWrite, full, Faults<DiskFull>(size_t{9000}), Where::kOutput});
  cases.push_back({"diskFullInStoredPcm", stored, K::kOutputWrite, full,
                   Faults<DiskFull>(size_t{100}), Where::kOutput});
  return cases;
}

struct Loop {
  const char* name;
  ConversionOptions options;
};

std::vector<Loop> Loops() {
  ConversionOptions batched;
  batched.batchedWrites = true;
  ConversionOptions threaded;
  threaded.threads = 4;
  return {{"plain", ConversionOptions{}}, {"batched", batched}, {"threaded", threaded}};
}

TEST(ConversionFailures, EachDamageAndFaultHasItsKind) {
  TempDir dir;
  const std::string in = dir / "in.nwa";
  const std::string out = dir / "out.wav";
  for (const FailureCase& c : Cases()) {
    for (const Loop& loop : Loops()) {
      SCOPED_TRACE(c.name + ", " + loop.name + " loop");
      ASSERT_TRUE(WriteFileBytes(in, c.stream));
      std::remove(out.c_str());
      std::string input = in, output = out;
      if (c.where == Where::kMissingInput) input = dir / "missing.nwa";
      if (c.where == Where::kInputIsAFolder) input = dir.path();
      if (c.where == Where::kMissingFolder) output = (dir / "no-such-folder") + "/out.wav";
      std::unique_ptr<FileFaults> faults = c.faults ? c.faults() : std::make_unique<FileFaults>();
      Failure failure;
      {
        const ScopedFileFaults installed(*faults);
        failure = ConvertNwaFile(output.c_str(), input.c_str(), loop.options);
      }
      EXPECT_EQ(FailureKindName(failure.kind), std::string(FailureKindName(c.kind)));
      if (c.systemError == kAnySystemError) {
        EXPECT_NE(failure.systemError, 0);
      } else {
        EXPECT_EQ(failure.systemError, c.systemError);
      }
      const bool aboutOutput =
          c.kind == FailureKind::kOutputCreate || c.kind == FailureKind::kOutputWrite;
      EXPECT_EQ(failure.path, aboutOutput ? output : input);
      EXPECT_FALSE(failure.detail.empty());
    }
  }
}

TEST(ConversionFailures, TheUndamagedStreamConverts) {
  // The streams above are damaged copies of this one: each failure comes from its damage.
  TempDir dir;
  const std::string in = dir / "in.nwa";
  const std::string out = dir / "out.wav";
  ASSERT_TRUE(WriteFileBytes(in, GoodStream()));
  for (const Loop& loop : Loops()) {
    EXPECT_TRUE(ConvertNwaFile(out.c_str(), in.c_str(), loop.options).ok()) << loop.name;
  }
  ASSERT_TRUE(
      WriteFileBytes(in, BuildStream(StoredHeader(2, 16, 44100, 4000), {}, Bytes(4000, 0x33))));
  EXPECT_TRUE(ConvertNwaFile(out.c_str(), in.c_str(), ConversionOptions{}).ok());
}

#ifndef _WIN32
TEST(ConversionFailures, AFullFileSystemIsAnOutputWriteWithTheSystemsCode) {
  // A real small file system that the WAV file (48 KiB of samples) does not fit into.
  SmallFilesystem disk(32 << 10);
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
  TempDir dir;
  const std::string in = dir / "in.nwa";
  ASSERT_TRUE(WriteFileBytes(in, GoodStream()));
  const std::string out = disk / "out.wav";
  for (const Loop& loop : Loops()) {
    const Failure failure = ConvertNwaFile(out.c_str(), in.c_str(), loop.options);
    EXPECT_EQ(failure.kind, FailureKind::kOutputWrite) << loop.name;
    EXPECT_EQ(failure.systemError, OutOfSpaceError()) << loop.name;
    EXPECT_EQ(failure.path, out) << loop.name;
    std::remove(out.c_str());
  }
}
#endif

}  // namespace
}  // namespace quenby::test
