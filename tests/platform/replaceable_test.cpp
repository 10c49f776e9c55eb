// Existing outputs that a conversion may replace or remove, and those it must keep.

#include "platform/replaceable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include "platform/fs.h"
#include "tests/support/temp_dir.h"

namespace quenby {
namespace {

// One path and the answer expected of both the check and the removal.
struct Case {
  const char* what;
  std::string path;
  bool replaceable;
};

// A file its owner may not write is kept, whoever runs the program: the tests run as root in CI,
// for whom the system's own permission check passes every file.
TEST(Replaceable, ReadOnlyFilesAndNonFilesAreKept) {
  test::TempDir dir;
  // Writes the file before setting its mode, because a read-only file could not be opened for
  // writing afterwards. The checks are EXPECT, since gtest's ASSERT macros return void and this
  // lambda returns the path.
  auto file = [&](const char* name, int mode) {
    const std::string path = dir / name;
    EXPECT_TRUE(test::WriteFileBytes(path, {1}));
#ifdef _WIN32
    // Only the owner's write bit matters here: 0444 & 0200 is 0 and gives a read-only file, while
    // 0644 keeps the bit and stays writable.
    if ((mode & 0200) == 0) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
#else
    EXPECT_EQ(::chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
#endif
    return path;
  };
  std::vector<Case> cases = {
      {"nothing there", dir / "missing.wav", true},
      {"a writable file", file("rw.wav", 0644), true},
      {"writable by its owner alone", file("w.wav", 0200), true},
      {"mode 444", file("r.wav", 0444), false},
      {"mode 400", file("r_owner.wav", 0400), false},
      {"mode 044: others may write, the owner may not", file("odd.wav", 0066), false},
  };
  const std::string folder = dir / "folder.wav";
  ASSERT_TRUE(CreateFolder(folder.c_str()));
  cases.push_back({"a folder", folder, false});
#ifndef _WIN32
  // Created with write permission, so it is its type that gets it refused.
  const std::string fifo = dir / "fifo.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  cases.push_back({"a FIFO", fifo, false});
  // The check must look at the link's target, r.wav, which is still there because its own case
  // refused the removal.
  const std::string link = dir / "link.wav";
  ASSERT_EQ(::symlink((dir / "r.wav").c_str(), link.c_str()), 0);
  cases.push_back({"a link to a read-only file", link, false});
  const std::string dangling = dir / "dangling.wav";
  ASSERT_EQ(::symlink((dir / "gone").c_str(), dangling.c_str()), 0);
  cases.push_back({"a dangling link", dangling, true});
#endif
  for (const Case& c : cases) {
    const Failure check = CheckReplaceable(c.path.c_str());
    EXPECT_EQ(check.ok(), c.replaceable) << c.what;
    if (!c.replaceable) {
      EXPECT_EQ(check.kind, FailureKind::kOutputCreate) << c.what;
      EXPECT_EQ(check.path, c.path) << c.what;
      EXPECT_NE(check.systemError, 0) << c.what;
    }
    // Taken after the check and before the removal, so a missing file is not expected to appear:
    // rw.wav gives true && false, gone; r.wav gives true && true, kept.
    const bool existed = PathExists(c.path.c_str());
    const Failure removal = DeleteReplaceable(c.path.c_str());
    EXPECT_EQ(removal.ok(), c.replaceable) << c.what;
    EXPECT_EQ(PathExists(c.path.c_str()), existed && !c.replaceable) << c.what;
  }
  // r.wav outlived the loop, so the exact error can be checked, not just that it is nonzero.
  EXPECT_EQ(CheckReplaceable((dir / "r.wav").c_str()).systemError, AccessDeniedError());
#ifdef _WIN32
  // Windows refuses to delete read-only files, so the attribute is cleared before the folder is
  // cleaned up.
  for (const char* name : {"r.wav", "r_owner.wav", "odd.wav"}) {
    SetFileAttributesA((dir / name).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
#endif
}

}  // namespace
}  // namespace quenby
