// Every path the batch makes must fit in a path buffer of 260 characters with its terminator: at
// 259 characters the input converts, at 260 it fails, is listed, and nothing is written for it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch_convert.h"
#include "platform/fs.h"
#include "tests/batch/batch_fixture.h"

namespace quenby::test {
namespace {

using Names = std::vector<std::string>;

class PathLimitTest : public BatchTest {
 protected:
  // A new folder in the test's folder whose path is `length` characters long.
  std::string FolderOfLength(size_t length) {
    const size_t used = Root().size() + 1;
    if (length <= used + 1 || length - used > 200) {
      ADD_FAILURE() << "the test folder's path does not leave room for " << length;
      return Root();
    }
    const std::string folder = Scratch(std::string(length - used, 'f'));
    EXPECT_TRUE(CreateFolder(folder.c_str()) || IsFolder(folder.c_str()));
    return folder;
  }
  // A name with `ext` whose path in `folder` is `length` characters long.
  static std::string NameOfLength(const std::string& folder, size_t length,
                                  const std::string& ext) {
    return std::string(length - folder.size() - 1 - ext.size(), 'n') + ext;
  }
  bool Write(const std::string& path, const Bytes& bytes) {
    if (!WriteFileBytes(path, bytes)) return false;
    WatchInput(path);
    return true;
  }
};

TEST_F(PathLimitTest, InputPath) {
  const std::string in = Scratch("i");
  const std::string out = Scratch("o");  // as long as `in`: the WAV path is as long as the input's
  ASSERT_TRUE(CreateFolder(in.c_str()));
  ASSERT_TRUE(CreateFolder(out.c_str()));
  const std::string fits = NameOfLength(in, 259, ".nwa");
  const std::string tooLong = NameOfLength(in, 260, ".nwa");
  ASSERT_TRUE(Write(in + Sep() + fits, StoredNwa(4)));
#ifndef _WIN32
  // Windows cannot even make it; elsewhere it is there and must still be refused.
  ASSERT_TRUE(Write(in + Sep() + tooLong, StoredNwa(4)));
#endif
  RecordingUi ui;
  const BatchResult result = Run(BatchRequest{{fits, tooLong}, in, out}, ui);
  EXPECT_EQ(result.failureList, tooLong + "\n");
  EXPECT_EQ(result.failedItems, std::vector<size_t>{1});
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].why.kind, FailureKind::kPathTooLong);
  EXPECT_EQ(FilesIn(out), Names{fits.substr(0, fits.size() - 4) + ".wav"});
}

TEST_F(PathLimitTest, WavPath) {
  const std::string in = Scratch("i");
  const std::string out = Scratch("oo");
  ASSERT_TRUE(CreateFolder(in.c_str()));
  ASSERT_TRUE(CreateFolder(out.c_str()));
  const std::string fits = NameOfLength(out, 259, ".nwa");
  const std::string tooLong = NameOfLength(out, 260, ".nwa");
  ASSERT_TRUE(Write(in + Sep() + fits, StoredNwa(4)));
  ASSERT_TRUE(Write(in + Sep() + tooLong, StoredNwa(4)));
  RecordingUi ui;
  const BatchResult result = Run(BatchRequest{{tooLong, fits}, in, out}, ui);
  EXPECT_EQ(result.failureList, tooLong + "\n");
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].why.kind, FailureKind::kPathTooLong);
  EXPECT_EQ(FilesIn(out), Names{fits.substr(0, fits.size() - 4) + ".wav"});
}

// OUT/STEM/STEM_000.wav is len(OUT) + 2 * len(STEM) + 10 characters; a stem of 60 leaves the
// folders short enough for every system's folder limit.
class ArchivePathLimitTest : public PathLimitTest,
                             public ::testing::WithParamInterface<const char*> {
 protected:
  static constexpr size_t kStem = 60;
  const std::string ext = GetParam();
  bool nwk = ext == ".nwk";
  std::string entryExt = nwk ? ".wav" : ".ogg";

  Bytes Archive(int entries) const {
    std::vector<Bytes> list;
    for (int i = 0; i < entries; ++i) list.push_back(nwk ? StoredNwa(1) : Bytes{1, 2});
    return BuildArchive(nwk ? kNwkRecord : kOvkRecord, list);
  }
};

TEST_P(ArchivePathLimitTest, FirstEntryPath) {
  const std::string stem(kStem, 's');
  const std::string name = stem + ext;
  WriteInput(name, Archive(1));
  for (size_t length : {259u, 260u}) {
    SCOPED_TRACE(length);
    const std::string out = FolderOfLength(length - 2 * kStem - 10);
    RecordingUi ui;
    const BatchResult result = Run(BatchRequest{{name}, InFolder(), out}, ui);
    if (length == 259) {
      EXPECT_EQ(result.failureList, "");
      EXPECT_EQ(FilesIn(out + Sep() + stem), Names{stem + "_000" + entryExt});
    } else {
      EXPECT_EQ(result.failureList, name + "\n");
      ASSERT_EQ(result.failures.size(), 1u);
      EXPECT_EQ(result.failures[0].why.kind, FailureKind::kPathTooLong);
      EXPECT_FALSE(PathExists((out + Sep() + stem).c_str()));  // not even the folder
      EXPECT_TRUE(ui.updates.empty());
    }
  }
}

TEST_P(ArchivePathLimitTest, EntryPathGrowingPastTheLimit) {
  // Entry 999 fits in 259 characters; entry 1000 would need 260.
  const std::string stem(kStem, 's');
  const std::string name = stem + ext;
  WriteInput(name, Archive(1002));
  const std::string out = FolderOfLength(259 - 2 * kStem - 10);
  RecordingUi ui;
  const BatchResult result = Run(BatchRequest{{name}, InFolder(), out}, ui);
  EXPECT_EQ(result.failureList, name + "\n");
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].why.kind, FailureKind::kPathTooLong);
  const Names files = FilesIn(out + Sep() + stem);
  EXPECT_EQ(files.size(), 1000u);
  EXPECT_EQ(files.back(), stem + "_999" + entryExt);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, ArchivePathLimitTest, ::testing::Values(".nwk", ".ovk"));

}  // namespace
}  // namespace quenby::test
