// Archives whose counts and sizes lie, and archives that carry lying NWA streams. The readers
// may not allocate more than the file holds, and an NWK entry's failed conversion, whose output
// the driver keeps, must stay as small as the entry justifies.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/sound_archive.h"
#include "nwa/byte_buffer.h"
#include "platform/path.h"
#include "tests/faults/allocation_tracker.h"
#include "tests/faults/batch_fault_fixture.h"
#include "tests/faults/hostile_streams.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

// Index and entry buffers never need more than the file's bytes, plus small bookkeeping.
constexpr size_t kReaderSlack = 64 * 1024;

Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes b;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(w >> (8 * i)));
  }
  return b;
}

template <typename Archive>
void ExpectBoundedReader(const std::string& path, size_t fileSize) {
  ResetAllocationPeak();
  {
    Archive archive;
    if (archive.Open(path.c_str())) {
      ByteBuffer entry;
      int32_t entries = 0;
      while (archive.ReadNext(entry)) ASSERT_LE(++entries, archive.EntryCount());
    }
  }
  EXPECT_LE(AllocationPeakSinceReset(), 2 * fileSize + kReaderSlack);
}

TEST(HostileArchive, ReadersAllocateNoMoreThanTheFileHolds) {
  const struct {
    const char* what;
    Bytes nwk, ovk;  // the same lie in either record length
  } cases[] = {
      {"count of 2^31 - 1 in an 8-byte file", Words({0x7FFFFFFF, 16}), Words({0x7FFFFFFF, 20})},
      {"count of -1", Words({0xFFFFFFFF, 16, 0}), Words({0xFFFFFFFF, 20, 0, 0})},
      {"entry of 4 GB", Words({1, 4294967295u, 16, 0}), Words({1, 4294967295u, 20, 0, 0})},
      {"entries of 2 GB each",
       Words({3, 0x80000000u, 40, 0, 0x80000000u, 0, 0, 0x80000000u, 0, 0, 1, 2}),
       Words({3, 0x80000000u, 52, 0, 0, 0x80000000u, 0, 0, 0, 0x80000000u, 0, 0, 0, 1, 2})},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string nwk = dir / "x.nwk", ovk = dir / "x.ovk";
    ASSERT_TRUE(WriteFileBytes(nwk, c.nwk));
    ASSERT_TRUE(WriteFileBytes(ovk, c.ovk));
    ExpectBoundedReader<NwkArchive>(nwk, c.nwk.size());
    ExpectBoundedReader<OvkArchive>(ovk, c.ovk.size());
  }
}

class HostileArchiveBatch : public BatchFaultTest {};

// A lying stream between two good ones in an NWK archive: the archive is listed, the entry
// before it converted, nothing after it, and what the failed entry left is bounded by its size.
TEST_F(HostileArchiveBatch, LyingEntryFailsItsArchiveWithBoundedOutput) {
  const PcmFormat mono16{1, 16, 22050};
  const Bytes good = EncodeStream(MakeMusic(mono16, 400, 3), OptionsFor(mono16, 1));
  for (const HostileCase& c : HostileStreams()) {
    SCOPED_TRACE(c.name);
    m_names.clear();
    m_inputs.clear();
    ClearOutputs();
    AddInput("h.nwk", MakeArchiveBytes(12, {good, c.stream, good}));
    ResetAllocationPeak();
    const BatchResult result = Run();
    EXPECT_LE(AllocationPeakSinceReset(),
              kFixedAllowance + kBytesPerInputByte * (c.stream.size() + good.size()));
    EXPECT_EQ(result.failureList, "h.nwk\n");
    const std::string folder = m_out + kPathSeparator + "h" + kPathSeparator;
    EXPECT_TRUE(FileExists(folder + "h_000.wav"));
    EXPECT_LE(static_cast<int64_t>(ReadFileBytes(folder + "h_001.wav").size()),
              44 + static_cast<int64_t>(kBytesPerInputByte * c.stream.size()) + kPiece);
    EXPECT_FALSE(FileExists(folder + "h_002.wav"));
    ExpectInputsUnchanged();
    ExpectNoTemporaryFiles();
  }
}

}  // namespace
}  // namespace quenby::test
