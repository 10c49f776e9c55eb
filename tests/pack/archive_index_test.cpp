// The index pack writes and reads back for --like, the limits of its 32-bit fields, and the
// names of the numbered files a folder must hold.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/sound_archive.h"
#include "nwa/byte_buffer.h"
#include "pack/archive_index.h"
#include "pack/folder_entries.h"
#include "tests/pack/pack_fixtures.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

// Checks the archive index in both directions and the naming rule for folder entries. The index
// tests fill IndexRecords with sizes, let LayOutArchive set the offsets, turn the records into
// bytes with IndexBytes and read them back with ReadArchiveIndex and the archive readers.
// LayOutArchive has to run before IndexBytes, because the stored offsets come from it. The folder
// tests put names through EntryNumberOf, EntryNameFault, ListFolderEntries and FolderStem, which
// rest on one rule: an entry is called by its folder's name and a number of at least three digits.
TEST(ArchiveIndex, EntriesLieBackToBackBehindTheIndexAndOurReaderAcceptsIt) {
  for (ArchiveKind kind : {ArchiveKind::kNwk, ArchiveKind::kOvk}) {
    const uint32_t r = RecordSizeOf(kind);
    std::vector<IndexRecord> records(3);
    const std::vector<Bytes> entries = {Bytes(5, 1), Bytes(0), Bytes(7, 3)};
    for (size_t i = 0; i < 3; ++i) {
      records[i].size = entries[i].size();
      records[i].unread = NewRecordFields(static_cast<int32_t>(i), 1000 + static_cast<uint32_t>(i));
    }
    ASSERT_FALSE(LayOutArchive(kind, records, "x"));
    Bytes file = IndexBytes(kind, records);
    // The index is a 4-byte count and then the records: 4 + 3 * 12 = 40 bytes for NWK, 4 + 3 * 16
    // = 52 for OVK. With sizes 5, 0 and 7 the NWK offsets are 40, 45 and 45, so an empty entry
    // shares its offset with the next one.
    ASSERT_EQ(file.size(), 4 + 3 * r);
    EXPECT_EQ(U32At(file, 0), 3u);
    uint32_t at = 4 + 3 * r;
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(U32At(file, 4 + i * r), entries[i].size());
      EXPECT_EQ(U32At(file, 8 + i * r), at);  // every offset is the real one
      EXPECT_EQ(U32At(file, 12 + i * r), i);  // the entry's number
      if (r == 16) {
        EXPECT_EQ(U32At(file, 16 + i * r), 1000 + i);  // OVK: its samples
      }
      at += static_cast<uint32_t>(entries[i].size());
      file.insert(file.end(), entries[i].begin(), entries[i].end());
    }

    TempDir tmp;
    const std::string path = tmp / "a.arc";
    ASSERT_TRUE(WriteFileBytes(path, file));
    std::vector<IndexRecord> back;
    ASSERT_FALSE(ReadArchiveIndex(path, kind, back));
    ASSERT_EQ(back.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(back[i].size, records[i].size);
      EXPECT_EQ(back[i].offset, records[i].offset);
      // Only the first r - 8 bytes of unread belong to a record of this kind, 4 for NWK and 8 for
      // OVK, since size and offset take the other 8.
      EXPECT_EQ(Bytes(back[i].unread.begin(), back[i].unread.begin() + (r - 8)),
                Bytes(records[i].unread.begin(), records[i].unread.begin() + (r - 8)));
    }
    const auto handsOut = [&](auto& archive) {
      ASSERT_TRUE(archive.Open(path.c_str()));
      ByteBuffer entry;
      for (const Bytes& e : entries) {
        ASSERT_TRUE(archive.ReadNext(entry));
        EXPECT_EQ(Bytes(entry.Data(), entry.Data() + entry.Size()), e);
      }
      // ReadNext returns false here because the entries are used up; LastFailure being ok tells
      // that end from an error.
      EXPECT_FALSE(archive.ReadNext(entry));
      EXPECT_TRUE(archive.LastFailure().ok());
    };
    if (kind == ArchiveKind::kNwk) {
      NwkArchive archive;
      handsOut(archive);
    } else {
      OvkArchive archive;
      handsOut(archive);
    }
  }
}

TEST(ArchiveIndex, SizesAndOffsetsMustFitTheir32BitFields) {
  std::vector<IndexRecord> big(1);
  big[0].size = uint64_t{1} << 32;  // one byte too many for a size field
  EXPECT_EQ(LayOutArchive(ArchiveKind::kOvk, big, "x").kind, FailureKind::kTooLarge);

  std::vector<IndexRecord> fits(2);
  // The index takes 4 + 2 * 12 = 28 bytes, so 28 + (0xFFFFFFFF - 28) lands on the last offset 32
  // bits can hold. The layout works on sizes alone, so no such amount of memory is needed.
  fits[0].size = 0xFFFFFFFFu - 4 - 2 * 12;  // the second entry begins at byte 2^32 - 1
  EXPECT_FALSE(LayOutArchive(ArchiveKind::kNwk, fits, "x"));
  EXPECT_EQ(fits[1].offset, 0xFFFFFFFFu);
  // The size itself still fits its field; it is the second entry's offset that overflows.
  fits[0].size += 1;  // now at 2^32, which no offset field holds
  EXPECT_EQ(LayOutArchive(ArchiveKind::kNwk, fits, "x").kind, FailureKind::kTooLarge);

  // An archive of no entries (one that --like keeps) is its count alone.
  std::vector<IndexRecord> none;
  EXPECT_FALSE(LayOutArchive(ArchiveKind::kNwk, none, "x"));
  EXPECT_EQ(IndexBytes(ArchiveKind::kNwk, none), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(ArchiveIndex, AnOriginalOurReadersRefuseIsRefusedForLike) {
  struct Case {
    const char* name;
    Bytes file;
  };
  // Two announced NWK records need 28 bytes, but the file that holds one has 16. A single NWK
  // entry must start at 4 + 12 = 16, so 17 is refused; an OVK index of one entry ends at 20
  // instead.
  const std::vector<Case> cases = {
      {"empty file", {}},
      {"negative count", BuildRawArchive(kNwkRecord, 0xFFFFFFFFu, {}, {})},
      {"index cut short", BuildRawArchive(kNwkRecord, 2, {{1, 28}}, {})},
      {"first offset wrong", BuildRawArchive(kNwkRecord, 1, {{1, 17}}, {7})},
      {"an OVK archive", BuildArchive(kOvkRecord, {Bytes(3, 1)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    ASSERT_TRUE(WriteFileBytes(tmp / "o.nwk", c.file));
    std::vector<IndexRecord> records;
    EXPECT_EQ(ReadArchiveIndex(tmp / "o.nwk", ArchiveKind::kNwk, records).kind,
              FailureKind::kIndex);
  }
  // A count of 0 our readers take: an original of no entries.
  TempDir tmp;
  ASSERT_TRUE(WriteFileBytes(tmp / "o.nwk", BuildRawArchive(kNwkRecord, 0, {}, {})));
  // Starts with one record, so that the empty result proves the read clears what the caller passed
  // in.
  std::vector<IndexRecord> records(1);
  EXPECT_FALSE(ReadArchiveIndex(tmp / "o.nwk", ArchiveKind::kNwk, records));
  EXPECT_TRUE(records.empty());
}

// A wrong extension gives nullopt, while a wrong name with the right extension gives -1. Numbers
// are padded to three digits and no further, so 7 is 007, 1000 stands as it is and 0001 is
// refused. Case does not matter, and 99999999999 is beyond an int32_t.
TEST(FolderEntries, NamesAreTheStemAndTheNumberAsConvertWritesThem) {
  struct Case {
    const char* name;
    std::optional<int32_t> number;  // empty: not an entry of the kind; -1: does not fit
  };
  const std::vector<Case> cases = {
      {"VOICE_000.wav", 0},
      {"VOICE_007.wav", 7},
      {"VOICE_123.wav", 123},
      {"VOICE_1000.wav", 1000},
      {"voice_002.WAV", 2},
      {"VOICE_0001.wav", -1},
      {"VOICE_01.wav", -1},
      {"VOICE_1.wav", -1},
      {"VOICE_00a.wav", -1},
      {"VOICE-000.wav", -1},
      {"VOICEX_000.wav", -1},
      {"VOICE_000 (2).wav", -1},
      {"OTHER_000.wav", -1},
      {"VOICE_.wav", -1},
      {"VOICE_000.ogg", std::nullopt},
      {"notes.txt", std::nullopt},
      {"VOICE_99999999999.wav", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EntryNumberOf(c.name, "VOICE", ".wav"), c.number) << c.name;
  }
}

TEST(FolderEntries, ANameThatDoesNotFitIsToldTheRuleItBreaks) {
  struct Case {
    const char* name;
    const char* says;  // the part of the reason that names the rule, or the name that fits
  };
  const std::vector<Case> cases = {
      {"VOICE_0000.wav", "entry 0 is VOICE_000.wav"},
      {"VOICE_0001.wav", "entry 1 is VOICE_001.wav"},
      {"VOICE_01234.wav", "entry 1234 is VOICE_1234.wav"},
      {"VOICE_7.wav", "entry 7 is VOICE_007.wav"},
      {"VOICE_12.wav", "entry 12 is VOICE_012.wav"},
      {"VOICE_00a.wav", "in digits"},
      {"VOICE_.wav", "in digits"},
      {"OTHER_000.wav", "begin with VOICE_"},
      {"VOICE-000.wav", "begin with VOICE_"},
      {"VOICE_99999999999.wav", "larger"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // EntryNameFault explains names that EntryNumberOf turned down with -1, so that result is made
    // sure of first.
    ASSERT_EQ(EntryNumberOf(c.name, "VOICE", ".wav"), -1);
    const std::string why = EntryNameFault(c.name, "VOICE", ".wav");
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
  }
  EXPECT_EQ(EntryNameFault("VOICE_1000.wav", "VOICE", ".wav"), "");

  // And so the pack says, naming the folder.
  TempDir tmp;
  const std::string folder = tmp / "VOICE";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  ASSERT_TRUE(WriteFileBytes(folder + "/VOICE_0000.wav", {}));
  std::vector<FolderEntry> entries;
  const Failure why = ListFolderEntries(folder, "VOICE", ".wav", entries);
  EXPECT_EQ(why.kind, FailureKind::kIndex);
  EXPECT_EQ(why.path, folder);
  EXPECT_NE(why.detail.find("VOICE_000.wav"), std::string::npos) << why.detail;
}

TEST(FolderEntries, TheStemIsTheFoldersOwnName) {
  TempDir tmp;
  const std::string folder = tmp / "VOICE";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  std::string stem;
  for (const std::string& given : {folder, folder + "/", folder + "/.", folder + "/sub/.."}) {
    // The path VOICE/sub/.. resolves only while sub exists, so the folder is made just before that
    // case runs.
    if (given.find("sub") != std::string::npos) std::filesystem::create_directory(folder + "/sub");
    ASSERT_TRUE(FolderStem(given, stem)) << given;
    EXPECT_EQ(stem, "VOICE") << given;
  }
}

}  // namespace
}  // namespace quenby::test
