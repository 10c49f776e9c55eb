// The command line's path encoding (quenby_paths_utf8), linked into this test program as into
// quenby: names outside any ANSI code page and paths far past 260 characters open, list, stage
// and rename like any other. Under Wine (a Japanese prefix, code page 932) this is the wide-
// character layer of quenby.exe; natively, the path helpers without a limit of their own.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/path_encoding.h"
#include "platform/staged_file.h"
#include "tests/support/temp_dir.h"

namespace quenby {
namespace {

// Hangul and an emoji (a surrogate pair in UTF-16): not in code page 932 nor in 1252.
const std::string kName = "한글😀";

bool WriteAll(const std::string& path, const std::string& bytes) {
  File file;
  return file.Open(path.c_str(), FileMode::kCreateShareRead) &&
         file.Write(bytes.data(), bytes.size()) && file.Close();
}

std::string ReadAll(const std::string& path) {
  File file;
  if (!file.Open(path.c_str(), FileMode::kReadShared)) return "(cannot open)";
  std::string bytes(static_cast<size_t>(std::max<int64_t>(file.Size(), 0)), '\0');
  if (!file.ReadExact(bytes.data(), bytes.size())) return "(cannot read)";
  return bytes;
}

// Folders below `base` until the path is longer than `length` bytes, made with CreateFolder.
std::string DeepFolder(const std::string& base, size_t length) {
  std::string path = base;
  for (int i = 0; path.size() <= length; ++i) {
    std::string joined;
    EXPECT_TRUE(CombinePath(joined, path, kName + std::string(40, 'f') + std::to_string(i)));
    path = joined;
    EXPECT_TRUE(CreateFolder(path.c_str())) << path.size();
  }
  return path;
}

TEST(Utf8Paths, NoLimitOfOurOwn) {
  EXPECT_TRUE(PathsAreUtf8());
  EXPECT_TRUE(FitsPath(std::string(5000, 'a')));
  std::string out;
  ASSERT_TRUE(CombinePath(out, std::string(300, 'a'), std::string(300, 'b')));
  EXPECT_EQ(out.size(), 601u);
  std::string name = std::string(400, 'n') + ".nwa";
  ASSERT_TRUE(RenameExtension(name, ".wav"));
  EXPECT_EQ(PathToUtf8(kName), kName);
  // UTF-8 has no double-byte characters whose second byte could pass for a separator.
  std::string path = "a";
  path += kPathSeparator;
  path += kName;
  EXPECT_EQ(FileNameStart(path), 2u);
}

TEST(Utf8Paths, NamesOutsideTheAnsiCodePage) {
  test::TempDir dir;
  const std::string folder = dir / kName;
  ASSERT_TRUE(CreateFolder(folder.c_str()));
  EXPECT_TRUE(IsFolder(folder.c_str()));
  const std::string path = folder + kPathSeparator + kName + ".nwa";
  ASSERT_TRUE(WriteAll(path, "bytes"));
  EXPECT_TRUE(PathExists(path.c_str()));
  EXPECT_FALSE(IsFolder(path.c_str()));
  EXPECT_EQ(ReadAll(path), "bytes");
  std::vector<std::string> names;
  ASSERT_TRUE(ListFiles(folder.c_str(), names));
  EXPECT_EQ(names, std::vector<std::string>{kName + ".nwa"});
  // A folder opened as a file is refused as such, not as a missing file.
  File file;
  EXPECT_FALSE(file.Open(folder.c_str(), FileMode::kReadShared));
  EXPECT_TRUE(DeletePath(path.c_str()));
  EXPECT_FALSE(PathExists(path.c_str()));
}

TEST(Utf8Paths, PathsPastTheOld260Characters) {
  test::TempDir dir;
  const std::string folder = DeepFolder(dir.path(), 400);
  ASSERT_GT(folder.size(), 400u);
  ASSERT_TRUE(IsFolder(folder.c_str()));
  const std::string final = folder + kPathSeparator + kName + ".wav";
  // Staged beside its final name, committed by a rename: both names are long.
  StagedFile staged;
  ASSERT_TRUE(staged.Open(final.c_str()).ok());
  ASSERT_TRUE(staged.file().Write("RIFF", 4));
  ASSERT_TRUE(staged.Commit().ok());
  EXPECT_EQ(ReadAll(final), "RIFF");
  // And again over the file that is there now.
  ASSERT_TRUE(staged.Open(final.c_str()).ok());
  ASSERT_TRUE(staged.file().Write("WAVE", 4));
  ASSERT_TRUE(staged.Commit().ok());
  EXPECT_EQ(ReadAll(final), "WAVE");
  std::vector<std::string> names;
  ASSERT_TRUE(ListFiles(folder.c_str(), names));
  EXPECT_EQ(names, std::vector<std::string>{kName + ".wav"});
  EXPECT_TRUE(DeletePath(final.c_str()));
}

TEST(Utf8Paths, TemporaryFilesOpenByTheNameTheyAreGiven) {
  std::string path;
  ASSERT_TRUE(CreateTempFile("TFR", path));
  EXPECT_TRUE(WriteAll(path, "entry"));
  EXPECT_EQ(ReadAll(path), "entry");
  EXPECT_TRUE(DeletePath(path.c_str()));
}

}  // namespace
}  // namespace quenby
