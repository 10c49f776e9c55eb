// An output reached through a link, or spelt another way, is recognised as the input itself.

#include "platform/file_identity.h"

#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/fs.h"
#include "platform/path.h"
#include "tests/support/temp_dir.h"

namespace quenby {
namespace {

TEST(FileIdentity, NamesOfOneFileAgreeAndOthersDiffer) {
  test::TempDir dir;
  const std::string input = dir / "a.nwa";
  ASSERT_TRUE(test::WriteFileBytes(input, {1, 2}));
  const std::string copy = dir / "copy.nwa";
  // The same bytes as the input, so comparing contents would wrongly call them one file.
  ASSERT_TRUE(test::WriteFileBytes(copy, {1, 2}));
  const std::string folder = dir / "sub";
  ASSERT_TRUE(CreateFolder(folder.c_str()));
  // The path goes into `sub` and back out, so the folder has to exist for it to resolve.
  const std::string other = std::string(folder) + kPathSeparator + ".." + kPathSeparator + "a.nwa";
  EXPECT_TRUE(IsSameFile(input.c_str(), other.c_str()));
  EXPECT_FALSE(IsSameFile(input.c_str(), copy.c_str()));
  EXPECT_FALSE(IsSameFile(input.c_str(), (dir / "missing").c_str()));
  // Equal spelling is not enough: where there is no file, there is no identity to share.
  EXPECT_FALSE(IsSameFile((dir / "missing").c_str(), (dir / "missing").c_str()));
  FileIdentity a, b;
  ASSERT_TRUE(GetFileIdentity(input.c_str(), a));
  ASSERT_TRUE(GetFileIdentity(folder.c_str(), b));  // folders have one too
  EXPECT_NE(a, b);
  // A failed lookup must leave the caller's value as it was, here the identity of the folder.
  const FileIdentity before = b;
  EXPECT_FALSE(GetFileIdentity((dir / "missing").c_str(), b));
  EXPECT_EQ(b, before);
#ifndef _WIN32
  const std::string hard = dir / "hard.wav";
  ASSERT_EQ(::link(input.c_str(), hard.c_str()), 0);
  const std::string soft = dir / "soft.wav";
  ASSERT_EQ(::symlink(input.c_str(), soft.c_str()), 0);
  const std::string linkedFolder = dir / "linked";
  ASSERT_EQ(::symlink(dir.path().c_str(), linkedFolder.c_str()), 0);
  // The last path reaches the input through a link to its own folder, so links in the middle of a
  // path must be followed too.
  for (const std::string& path : {hard, soft, linkedFolder + "/a.nwa"}) {
    EXPECT_TRUE(IsSameFile(input.c_str(), path.c_str())) << path;
  }
#endif
}

}  // namespace
}  // namespace quenby
