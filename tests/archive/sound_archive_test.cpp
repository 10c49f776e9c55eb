/*
 * Feeds hand-built archive files to NwkArchive and OvkArchive and checks what they hand out and
 * why they stop. The fixtures build a file as bytes, ReadAllBytes writes it to a temporary folder,
 * and ReadAll drives one reader over it and gathers the result in an Outcome. The NWK table and
 * the record length test go through that path. Tests about the state a reader keeps between calls,
 * such as the buffer, the last failure or the open file, drive the reader themselves.
 */
#include "archive/sound_archive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nwa/byte_buffer.h"
#include "platform/file_faults.h"
#include "tests/archive/allocation_probe.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/fail_nth_read.h"
#include "tests/support/temp_dir.h"

namespace quenby {
namespace {
// clang-format off: the case tables and bit-writer chains here are laid out by hand, one
// field or code to a column.

using test::FailNthRead;

using test::ArchiveBytes;
using test::ArchiveRecord;
using test::BuildArchive;
using test::BuildRawArchive;
using test::kNwkRecord;
using test::kOvkRecord;

// Bytes count up from first and wrap after 255, so a run read from the wrong position shows up as
// wrong values: Fill(4, 9) is 9, 10, 11, 12.
ArchiveBytes Fill(size_t n, unsigned char first) {
  ArchiveBytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(first + i);
  return b;
}

// Takes a by value, so the caller's array, which the case tables use again as the expected entry,
// stays unchanged.
ArchiveBytes Concat(ArchiveBytes a, const ArchiveBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Copies the bytes out, because the next ReadNext fills the same buffer again.
std::vector<uint8_t> Contents(const ByteBuffer& b) {
  return std::vector<uint8_t>(b.Data(), b.Data() + b.Size());
}

// What a reader made of one archive file: whether it opened, its count, and every entry it
// handed out before the first false.
struct Outcome {
  // When the open fails, count and entries keep these defaults, so a case that does not open
  // expects an empty list.
  bool opened = false;
  int32_t count = 0;
  std::vector<ArchiveBytes> entries;
  Failure why;  // the reader's reason after its last false
};

// Drives one reader from Open to its first false. The Archive type alone decides which record
// layout is expected.
template <typename Archive>
Outcome ReadAll(const std::string& path) {
  Outcome o;
  Archive archive;
  o.opened = archive.Open(path.c_str());
  // Kept here for a failed open, which returns on the next line; after a good open the reason is
  // taken again behind the loop.
  o.why = archive.LastFailure();
  if (!o.opened) return o;
  o.count = archive.EntryCount();
  ByteBuffer entry;
  // More calls than there are records: a reader must stop by itself.
  for (int i = 0; i < o.count + 3 && archive.ReadNext(entry); ++i)
    o.entries.push_back(Contents(entry));
  o.why = archive.LastFailure();
  return o;
}

// Writes the bytes to a file of their own and reads them back with ReadAll, whose reader is
// destroyed before the folder object is. The write is checked with EXPECT, since gtest's ASSERT
// macros cannot be used in a function that returns a value.
template <typename Archive>
Outcome ReadAllBytes(const ArchiveBytes& file) {
  test::TempDir dir;
  const std::string path = dir / "a.arc";
  EXPECT_TRUE(test::WriteFileBytes(path, file));
  return ReadAll<Archive>(path);
}

// One row of the table: a file and what the reader must make of it. Rows that are read to their
// end leave why at its default.
struct Case {
  const char* what;
  ArchiveBytes file;
  bool opens;
  std::vector<ArchiveBytes> entries;     // what is handed out before the first false
  FailureKind why = FailureKind::kNone;  // the reason of that false; none at the end of the index
};

// gtest finds this by its name and prints the label for a failing row instead of the raw bytes of
// its file.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// The first record's offset has to be where the data starts, 4 bytes of count plus 12 for each
// record: 16 for one record, 28 for two, 40 for three. Rows that should open keep to this, and the
// rows with 15 and 17 miss it by one. An OVK archive of one entry has a 16-byte record, so its
// data starts at 20 and the same check turns it away.
std::vector<Case> NwkCases() {
  const ArchiveBytes ten = Fill(10, 1);
  return {
      {"one record {10, 16, 0} and its 10 bytes",
       BuildRawArchive(kNwkRecord, 1, {{10, 16}}, ten),
       true,
       {ten}},
      {"a byte behind the last entry is ignored",
       BuildRawArchive(kNwkRecord, 1, {{10, 16}}, Concat(ten, {0xEE})),
       true,
       {ten}},
      {"4 bytes holding count 1: the index read comes up short",
       BuildRawArchive(kNwkRecord, 1, {}, {}),
       false,
       {},
       FailureKind::kIndex},
      {"shorter than the count field", ArchiveBytes{1, 0, 0}, false, {}, FailureKind::kIndex},
      {"empty file", ArchiveBytes{}, false, {}, FailureKind::kIndex},
      {"count -1",
       BuildRawArchive(kNwkRecord, 0xFFFFFFFFu, {{10, 16}}, ten),
       false,
       {},
       FailureKind::kIndex},
      {"count 0x80000000",
       BuildRawArchive(kNwkRecord, 0x80000000u, {}, {}),
       false,
       {},
       FailureKind::kIndex},
      {"first offset one too large",
       BuildRawArchive(kNwkRecord, 1, {{10, 17}}, ten),
       false,
       {},
       FailureKind::kIndex},
      {"first offset one too small",
       BuildRawArchive(kNwkRecord, 1, {{10, 15}}, ten),
       false,
       {},
       FailureKind::kIndex},
      {"count 0 opens with nothing to hand out", BuildRawArchive(kNwkRecord, 0, {}, {}), true, {}},
      {"later offsets are not read: consecutive runs of size bytes are handed out",
       BuildRawArchive(kNwkRecord, 3, {{2, 40}, {3, 0xFFFFFFFFu}, {1, 7}}, Fill(6, 0x10)),
       true,
       {{0x10, 0x11}, {0x12, 0x13, 0x14}, {0x15}}},
      {"a zero-size entry is empty and the next one starts at the same byte",
       BuildRawArchive(kNwkRecord, 3, {{2, 40}, {0, 0}, {2, 0}}, Fill(4, 0x20)),
       true,
       {{0x20, 0x21}, {}, {0x22, 0x23}}},
      {"an entry past the end fails after the earlier ones",
       BuildRawArchive(kNwkRecord, 3, {{2, 40}, {3, 0}, {5, 0}}, Fill(9, 0x30)),
       true,
       {{0x30, 0x31}, {0x32, 0x33, 0x34}},
       FailureKind::kEntryCutShort},
      {"an entry of 0xFFFFFFFF bytes in a tiny file",
       BuildRawArchive(kNwkRecord, 2, {{1, 28}, {0xFFFFFFFFu, 0}}, Fill(3, 0x40)),
       true,
       {{0x40}},
       FailureKind::kEntryCutShort},
      {"an OVK archive is no NWK archive",
       BuildArchive(kOvkRecord, {ten}),
       false,
       {},
       FailureKind::kIndex},
  };
}

class NwkArchiveCases : public ::testing::TestWithParam<Case> {};

// Runs once for each row of NwkCases.
TEST_P(NwkArchiveCases, HandsOutExactlyTheseEntries) {
  const Case& c = GetParam();
  const Outcome o = ReadAllBytes<NwkArchive>(c.file);
  // Ends the row here on a mismatch, since the entries and the reason mean little once the open
  // went the other way.
  ASSERT_EQ(o.opened, c.opens);
  EXPECT_EQ(o.entries, c.entries);
  EXPECT_EQ(o.why.kind, c.why) << o.why.Describe();
  // A failure has to name the file it is about; a reader that came to the end of its index has
  // none to name.
  if (!o.why.ok()) {
    EXPECT_FALSE(o.why.path.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Files, NwkArchiveCases, ::testing::ValuesIn(NwkCases()));

// With three entries the data starts at 4 + 3 * 12 = 40 in an NWK archive and at 4 + 3 * 16 = 52
// in an OVK archive. Each reader therefore finds the other's first offset wrong and refuses the
// file.
TEST(SoundArchive, RecordLengthIsTwelveForNwkAndSixteenForOvk) {
  const std::vector<ArchiveBytes> entries = {Fill(5, 1), Fill(7, 50), Fill(1, 99)};
  const Outcome nwk = ReadAllBytes<NwkArchive>(BuildArchive(kNwkRecord, entries));
  ASSERT_TRUE(nwk.opened);
  EXPECT_EQ(nwk.count, 3);
  EXPECT_EQ(nwk.entries, entries);
  const Outcome ovk = ReadAllBytes<OvkArchive>(BuildArchive(kOvkRecord, entries));
  ASSERT_TRUE(ovk.opened);
  EXPECT_EQ(ovk.count, 3);
  EXPECT_EQ(ovk.entries, entries);
  EXPECT_FALSE(ReadAllBytes<OvkArchive>(BuildArchive(kNwkRecord, entries)).opened);
  EXPECT_FALSE(ReadAllBytes<NwkArchive>(BuildArchive(kOvkRecord, entries)).opened);
  EXPECT_EQ(NwkArchive::kRecordSize, 12);
  EXPECT_EQ(OvkArchive::kRecordSize, 16);
}

// The two bytes of the size differ, so swapping them would ask for another length. The data wraps
// after 256 bytes, and its last two are 0 and 1 again.
TEST(SoundArchive, ReadsFieldsLittleEndian) {
  // size 0x0102 = 258 bytes, offset 0x10 = 16.
  const ArchiveBytes data = Fill(258, 0);
  const Outcome o = ReadAllBytes<NwkArchive>(BuildRawArchive(kNwkRecord, 1, {{0x0102, 16}}, data));
  ASSERT_TRUE(o.opened);
  ASSERT_EQ(o.entries.size(), 1u);
  EXPECT_EQ(o.entries[0], data);
}

TEST(SoundArchive, AfterTheLastEntryStaysFalseAndLeavesTheBufferAlone) {
  test::TempDir dir;
  const std::string path = dir / "a.ovk";
  ASSERT_TRUE(test::WriteFileBytes(path, BuildArchive(kOvkRecord, {Fill(4, 9)})));
  OvkArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  ByteBuffer entry;
  ASSERT_TRUE(archive.ReadNext(entry));
  // Asks more than once, so a reader that moved on past its index at the first false would be
  // noticed.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(archive.ReadNext(entry));
    EXPECT_EQ(Contents(entry), (std::vector<uint8_t>{9, 10, 11, 12}));
  }
}

// The file has 3 data bytes: the first entry takes one, and the second asks for 100 where 2 are
// left. That false must be final, although the third record, of size zero, would fit anywhere.
TEST(SoundArchive, TooLargeEntryLeavesTheBufferAloneAndEndsTheArchive) {
  test::TempDir dir;
  const std::string path = dir / "a.nwk";
  ASSERT_TRUE(test::WriteFileBytes(path, BuildRawArchive(kNwkRecord, 3, {{1, 40}, {100, 0}, {0, 0}},
                                                         Fill(3, 7))));
  NwkArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  ByteBuffer entry;
  ASSERT_TRUE(archive.ReadNext(entry));
  EXPECT_FALSE(archive.ReadNext(entry));
  EXPECT_EQ(Contents(entry), (std::vector<uint8_t>{7}));
  // The zero-size record behind it is not handed out from a position the index no longer fits.
  EXPECT_FALSE(archive.ReadNext(entry));
}

// The lengths go down, to zero, up past the first and down again, so both growing the buffer and
// setting a shorter size over old contents are covered.
TEST(SoundArchive, OneBufferServesEntriesOfEveryLength) {
  const std::vector<ArchiveBytes> entries = {
      Fill(300, 1), Fill(3, 2), {}, Fill(1000, 3), Fill(1, 4)};
  test::TempDir dir;
  const std::string path = dir / "a.nwk";
  ASSERT_TRUE(test::WriteFileBytes(path, BuildArchive(kNwkRecord, entries)));
  NwkArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  ByteBuffer entry;
  for (const ArchiveBytes& expected : entries) {
    ASSERT_TRUE(archive.ReadNext(entry));
    EXPECT_EQ(Contents(entry), expected);
  }
  EXPECT_FALSE(archive.ReadNext(entry));
}

// The counts would need an index far larger than the file: 1000000 records are 12000000 bytes,
// while the file has 40. The two entry sizes come with a correct index, so those files open and
// the refusal has to come from ReadNext with 8 bytes left.
TEST(SoundArchive, HostileCountsAndSizesAllocateNothingOfTheirSize) {
  struct Hostile {
    const char* what;
    ArchiveBytes file;
    bool opens;
  };
  const std::vector<Hostile> files = {
      {"count -1", BuildRawArchive(kNwkRecord, 0xFFFFFFFFu, {}, {}), false},
      {"count 0x7FFFFFFF", BuildRawArchive(kNwkRecord, 0x7FFFFFFFu, {{1, 0}}, Fill(16, 0)), false},
      {"count 1000000 in 40 bytes", BuildRawArchive(kNwkRecord, 1000000, {{1, 0}}, Fill(24, 0)),
       false},
      {"entry of 0xFFFFFFF0 bytes", BuildRawArchive(kNwkRecord, 1, {{0xFFFFFFF0u, 16}}, Fill(8, 0)),
       true},
      {"entry of 0x7FFFFFFF bytes", BuildRawArchive(kNwkRecord, 1, {{0x7FFFFFFFu, 16}}, Fill(8, 0)),
       true},
  };
  for (const Hostile& h : files) {
    SCOPED_TRACE(h.what);
    test::TempDir dir;
    const std::string path = dir / "a.nwk";
    ASSERT_TRUE(test::WriteFileBytes(path, h.file));
    NwkArchive archive;
    ByteBuffer entry;
    // Reset after the fixture is built and written, so that only what Open and ReadNext ask for is
    // measured.
    test::ResetLargestAllocation();
    const bool opened = archive.Open(path.c_str());
    const bool read = opened && archive.ReadNext(entry);
    // Read before the checks below, which may allocate on their own account.
    const size_t largest = test::LargestAllocation();
    EXPECT_EQ(opened, h.opens);
    EXPECT_FALSE(read);
    EXPECT_EQ(entry.Size(), 0u);
    // One MiB leaves room for ordinary small buffers and is still far below the sizes the files
    // claim.
    EXPECT_LT(largest, size_t{1} << 20);
  }
}

TEST(SoundArchive, MissingFileFailsToOpen) {
  test::TempDir dir;
  const std::string path = dir / "missing.nwk";
  NwkArchive archive;
  EXPECT_FALSE(archive.Open(path.c_str()));
  EXPECT_EQ(archive.LastFailure().kind, FailureKind::kInputUnreadable);
  EXPECT_EQ(archive.LastFailure().path, path);
  EXPECT_NE(archive.LastFailure().systemError, 0);
  ByteBuffer entry;
  // Reading after a failed open must not replace the reason with one of its own.
  EXPECT_FALSE(archive.ReadNext(entry));
  EXPECT_EQ(archive.LastFailure().kind, FailureKind::kInputUnreadable);  // kept
}

TEST(SoundArchive, FolderIsNoArchive) {
  test::TempDir dir;
  OvkArchive archive;
  EXPECT_FALSE(archive.Open(dir.path().c_str()));
  // Told apart from a file that cannot be read: the kind names a folder, FIFO or device.
  EXPECT_EQ(archive.LastFailure().kind, FailureKind::kNotRegularFile);
}

TEST(SoundArchive, FailedOpenHandsOutNothing) {
  // A full, readable index whose first offset is wrong: the records are there, but the reader
  // must not serve them.
  test::TempDir dir;
  const std::string path = dir / "a.nwk";
  // With two records the data starts at 4 + 2 * 12 = 28, so 99 is refused.
  ASSERT_TRUE(
      test::WriteFileBytes(path, BuildRawArchive(kNwkRecord, 2, {{1, 99}, {1, 0}}, Fill(2, 0))));
  NwkArchive archive;
  ASSERT_FALSE(archive.Open(path.c_str()));
  ByteBuffer entry;
  EXPECT_FALSE(archive.ReadNext(entry));
  EXPECT_EQ(entry.Size(), 0u);
}

TEST(SoundArchive, CloseLeavesAnEmptyReaderAndReleasesTheFile) {
  test::TempDir dir;
  const std::string path = dir / "a.ovk";
  ASSERT_TRUE(test::WriteFileBytes(path, BuildArchive(kOvkRecord, {Fill(4, 0), Fill(4, 4)})));
  OvkArchive archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  EXPECT_EQ(archive.EntryCount(), 2);
  archive.Close();
  EXPECT_EQ(archive.EntryCount(), 0);
  ByteBuffer entry;
  EXPECT_FALSE(archive.ReadNext(entry));
  // A read from a closed reader gives false as at the end of an index, not as a failure.
  EXPECT_TRUE(archive.LastFailure().ok());
  archive.Close();  // twice is harmless
  // The file is no longer held: it can be replaced (on Windows only when no handle is left).
  EXPECT_TRUE(test::WriteFileBytes(path, ArchiveBytes{0, 0, 0, 0}));
}

// The number of the failing request decides how far the reader gets: 1 and 2 stop the open, 3
// stops the first entry, and 4 lets one entry through.
TEST(SoundArchive, ReadErrorsAreFalseResults) {
  test::TempDir dir;
  const std::string path = dir / "a.nwk";
  ASSERT_TRUE(test::WriteFileBytes(path, BuildArchive(kNwkRecord, {Fill(4, 0), Fill(4, 4)})));
  // Request 1 is the count, 2 the index, 3 and 4 the entries.
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    // Made anew in each round and declared before the scope that refers to it, so it outlives that
    // scope.
    FailNthRead faults(n);
    ScopedFileFaults scope(faults);
    NwkArchive archive;
    const bool opened = archive.Open(path.c_str());
    EXPECT_EQ(opened, n > 2);
    ByteBuffer entry;
    int handedOut = 0;
    while (opened && archive.ReadNext(entry)) ++handedOut;
    // Requests 1 to 3 come before any complete entry, so 3 gives 0 and 4 gives 1.
    EXPECT_EQ(handedOut, n > 2 ? n - 3 : 0);
    // A read that fails is told apart from a file that is too short, which gives kIndex or
    // kEntryCutShort.
    EXPECT_EQ(archive.LastFailure().kind, FailureKind::kInputUnreadable);
    EXPECT_EQ(archive.LastFailure().systemError, ReadFaultError());
  }
}

// clang-format on
}  // namespace
}  // namespace quenby
