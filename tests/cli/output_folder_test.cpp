#include "cli/output_folder.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fs.h"
#include "platform/path.h"
#include "tests/support/temp_dir.h"

namespace quenby::cli {
namespace {

using test::TempDir;

TEST(CreateFolderTree, CreatesEveryMissingParent) {
  TempDir dir;
  const std::string s(1, kPathSeparator);
  // None of the three levels exists yet, so a single call has to make a, then b, then c.
  const std::string deep = dir / "a" + s + "b" + s + "c";
  ASSERT_TRUE(CreateFolderTree(deep));
  EXPECT_TRUE(IsFolder(deep.c_str()));
  // Existing folders, and a trailing or doubled separator, are fine.
  EXPECT_TRUE(CreateFolderTree(deep));
  EXPECT_TRUE(CreateFolderTree(dir / "a" + s + s + "d" + s));
  EXPECT_TRUE(IsFolder((dir / "a" + s + "d").c_str()));
}

TEST(CreateFolderTree, FailsWhereAFileStandsInTheWay) {
  TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir / "file", {1}));
  EXPECT_FALSE(CreateFolderTree(dir / "file"));
  // Here the file stands in place of a parent, not of the last folder.
  EXPECT_FALSE(CreateFolderTree(dir / "file" + kPathSeparator + "sub"));
  EXPECT_FALSE(CreateFolderTree(""));
  // 300 characters exceed the 255 that common file systems allow for one name, so the creation
  // itself fails.
  EXPECT_FALSE(CreateFolderTree(dir / std::string(300, 'x')));
}

// The failure names the folder on the way that could not be made, and says when a file stood
// there (a usage error for the command line).
TEST(MakeFolderTree, NamesTheFolderThatStoodInTheWay) {
  TempDir dir;
  const std::string s(1, kPathSeparator);
  ASSERT_TRUE(test::WriteFileBytes(dir / "file", {1}));
  for (const std::string& path : {dir / "file", dir / "file" + s + "sub" + s + "deeper"}) {
    bool inTheWay = false;
    const Failure f = MakeFolderTree(path, &inTheWay);
    EXPECT_EQ(f.kind, FailureKind::kOutputCreate) << path;
    EXPECT_EQ(f.path, dir / "file") << path;
    EXPECT_TRUE(inTheWay) << path;
  }
  bool inTheWay = true;
  EXPECT_TRUE(MakeFolderTree(dir / "new" + s + "sub", &inTheWay).ok());
  EXPECT_FALSE(inTheWay);
  EXPECT_EQ(MakeFolderTree("").kind, FailureKind::kPathTooLong);
}

}  // namespace
}  // namespace quenby::cli
