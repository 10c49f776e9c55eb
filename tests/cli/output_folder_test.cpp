/*
 * Runs CreateFolderTree inside fresh temporary folders. It has to create missing parents, succeed
 * when the folder already exists, and return false where no folder can be made.
 */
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

}  // namespace
}  // namespace quenby::cli
