// Paths in a double-byte code page. Under Shift-JIS (code page 932) many characters end in 0x5C,
// the byte of a backslash: "表" is 0x95 0x5C, "ソ" 0x83 0x5C. Every helper that looks for
// separators must see such a character whole. Elsewhere (UTF-8) the same helpers see plain bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "cli/input_list.h"
#include "cli/output_folder.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

bool JapaneseCodePage() {
#ifdef _WIN32
  return GetACP() == 932;
#else
  return false;
#endif
}

const std::string kHyo = "\x95\x5C";  // 表
const std::string kSo = "\x83\x5C";   // ソ

TEST(DoubleBytePaths, TrailBytesAreNoSeparators) {
  if (!JapaneseCodePage())
    GTEST_SKIP() << "needs the Japanese code page 932 (Wine runs it under ja_JP)";
  const std::string folder = "C:\\" + kHyo;
  EXPECT_FALSE(EndsWithSeparator(folder));
  EXPECT_TRUE(EndsWithSeparator(folder + "\\"));
  std::string withSeparator = folder;
  ASSERT_TRUE(AddTrailingSeparator(withSeparator));
  EXPECT_EQ(withSeparator, folder + "\\");
  EXPECT_EQ(FileNameStart(folder + "\\" + kSo + ".nwa"), folder.size() + 1);
  EXPECT_EQ(FileNameStart(kHyo + ".nwa"), 0u);
  EXPECT_EQ(FindExtension(kHyo + ".nwa"), ".nwa");
  std::string joined;
  ASSERT_TRUE(CombinePath(joined, folder, "a.nwa"));
  EXPECT_EQ(joined, folder + "\\a.nwa");
}

TEST(DoubleBytePaths, CommandLineInputsAndOutputFolder) {
  if (!JapaneseCodePage())
    GTEST_SKIP() << "needs the Japanese code page 932 (Wine runs it under ja_JP)";
  TempDir dir;
  // A file named 表.nwa: its name is the whole "表.nwa", not ".nwa" behind a backslash's byte.
  const std::string file = dir / (kHyo + ".nwa");
  ASSERT_TRUE(WriteFileBytes(file, {1, 2, 3}));
  const cli::InputList list = cli::ExpandInputs({file}, "");
  ASSERT_EQ(list.items.size(), 1u);
  EXPECT_EQ(list.items[0].name, kHyo + ".nwa");
  EXPECT_EQ(list.items[0].inputFolder, dir.path() + "\\");

  // -o OUT\ソ\表: exactly the folders named, none cut at a trail byte.
  const std::string out = dir / (kSo + "\\" + kHyo);
  ASSERT_TRUE(cli::CreateFolderTree(out));
  EXPECT_TRUE(IsFolder((dir / kSo).c_str()));
  EXPECT_TRUE(IsFolder(out.c_str()));
  // Nothing else was made beside them (such as a folder named by the lone first byte of ソ).
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    entries += e.exists() ? 1 : 0;
  EXPECT_EQ(entries, 2u);
  std::vector<std::string> names;
  ASSERT_TRUE(ListFiles(dir.path().c_str(), names));
  EXPECT_EQ(names, std::vector<std::string>{kHyo + ".nwa"});
}

// Outside a double-byte code page the helpers are plain byte scanners.
TEST(DoubleBytePaths, SingleBytePathsAsBefore) {
  EXPECT_TRUE(EndsWithSeparator(std::string("a") + kPathSeparator));
  EXPECT_FALSE(EndsWithSeparator("a"));
  EXPECT_FALSE(EndsWithSeparator(""));
  const std::string p = std::string("x") + kPathSeparator + "y.nwa";
  EXPECT_EQ(FileNameStart(p), 2u);
  EXPECT_EQ(FileNameStart("y.nwa"), 0u);
  EXPECT_EQ(PathCharLength("abc", 1), 1u);
}

}  // namespace
}  // namespace quenby::test
