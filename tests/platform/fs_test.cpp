/*
 * Fills temporary folders and checks that ListFiles gives the bare names of the files directly
 * inside, leaving out folders and what they hold.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "tests/support/temp_dir.h"

namespace quenby {
namespace {

// EXPECT is used because a gtest ASSERT can't stand in a function that returns a value. Sorting
// frees the tests from the order of listing.
std::vector<std::string> Listed(const std::string& folder) {
  std::vector<std::string> names;
  EXPECT_TRUE(ListFiles(folder.c_str(), names));
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FsTest, ListFilesGivesPlainFilesOnly) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir / "b.nwa", {1}));
  ASSERT_TRUE(test::WriteFileBytes(dir / "a.nwk", {}));
  // Named like a sound file, so only its type can keep it out; inner.nwa would show up if the
  // listing went into folders.
  const std::string folder = dir / "folder.nwa";
  ASSERT_TRUE(CreateFolder(folder.c_str()));
  ASSERT_TRUE(test::WriteFileBytes(folder + "/inner.nwa", {1}));
  EXPECT_EQ(Listed(dir.path()), (std::vector<std::string>{"a.nwk", "b.nwa"}));
}

#ifndef _WIN32
// A link counts as what it points to: a file is listed, a folder or nothing is not.
TEST(FsTest, ListFilesFollowsLinks) {
  test::TempDir dir;
  // The targets live apart, so that only links are in the listed folder.
  test::TempDir elsewhere;
  ASSERT_TRUE(test::WriteFileBytes(elsewhere / "target.nwa", {1}));
  ASSERT_EQ(::symlink((elsewhere / "target.nwa").c_str(), (dir / "to_file.nwa").c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (dir / "to_folder.nwa").c_str()), 0);
  ASSERT_EQ(::symlink((elsewhere / "gone.nwa").c_str(), (dir / "dangling.nwa").c_str()), 0);
  EXPECT_EQ(Listed(dir.path()), (std::vector<std::string>{"to_file.nwa"}));
}
#endif

}  // namespace
}  // namespace quenby
