// Staged outputs: the final name holds the old file or the complete new one, never a part, and
// no temporary file outlives its StagedFile.

#include "platform/staged_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "platform/background_removal.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/temp_file_registry.h"
#include "tests/support/small_filesystem.h"
#include "tests/support/temp_dir.h"

namespace quenby {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes B(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  EXPECT_TRUE(ListFiles(folder.c_str(), names));
  std::sort(names.begin(), names.end());
  return names;
}

void WriteText(StagedFile& out, const std::string& text) {
  ASSERT_TRUE(out.file().Write(text.data(), text.size()));
}

TEST(StagedFile, FinalNameChangesOnlyAtCommit) {
  test::TempDir dir;
  const std::string path = dir / "a.wav";
  ASSERT_TRUE(test::WriteFileBytes(path, B("old")));
  const int registered = RegisteredTempFileCount();
  {
    StagedFile out;
    ASSERT_TRUE(out.Open(path.c_str()).ok());
    EXPECT_EQ(out.temporaryPath(), dir / ".a.wav.quenby-tmp");
    EXPECT_EQ(RegisteredTempFileCount(), registered + 1);
    WriteText(out, "the new file");
    EXPECT_EQ(test::ReadFileBytes(path), B("old"));
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{".a.wav.quenby-tmp", "a.wav"}));
    ASSERT_TRUE(out.Commit().ok());
    EXPECT_FALSE(out.IsOpen());
  }
  EXPECT_EQ(test::ReadFileBytes(path), B("the new file"));
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.wav"}));
  EXPECT_EQ(RegisteredTempFileCount(), registered);
}

// Replacing a file: the old one is moved aside (on Linux) and removed once the new one has its
// name, at once or in the background; a leftover of a killed run under the name the old file
// would take is passed over and kept.
TEST(StagedFile, ReplacedFileIsGoneOnceTheNewOneHasItsName) {
  for (ReplacedFile replaced : {ReplacedFile::kRemoveNow, ReplacedFile::kRemoveInBackground}) {
    for (bool leftover : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(replaced)) + (leftover ? " leftover" : ""));
      test::TempDir dir;
      const std::string path = dir / "a.wav";
      ASSERT_TRUE(test::WriteFileBytes(path, Bytes(1 << 20, 3)));
      std::vector<std::string> names{"a.wav"};
      if (leftover) {
        ASSERT_TRUE(test::WriteFileBytes(dir / ".a.wav.old.quenby-tmp", B("killed run")));
        names.insert(names.begin(), ".a.wav.old.quenby-tmp");
      }
      const int registered = RegisteredTempFileCount();
      StagedFile out;
      ASSERT_TRUE(out.Open(path.c_str()).ok());
      WriteText(out, "new");
      ASSERT_TRUE(out.Commit(false, replaced).ok());
      if (replaced == ReplacedFile::kRemoveInBackground) FinishBackgroundRemovals();
      EXPECT_EQ(test::ReadFileBytes(path), B("new"));
      EXPECT_EQ(Names(dir.path()), names);
      if (leftover) {
        EXPECT_EQ(test::ReadFileBytes(dir / ".a.wav.old.quenby-tmp"), B("killed run"));
      }
      EXPECT_EQ(RegisteredTempFileCount(), registered);
    }
  }
}

// The new file's rename fails after the old file was moved aside (here: the temporary file is
// gone, as a cleaner of the folder could make it): the old file is back under its name.
TEST(StagedFile, FailedRenameOfTheNewFileKeepsTheOldOne) {
  test::TempDir dir;
  const std::string path = dir / "a.wav";
  ASSERT_TRUE(test::WriteFileBytes(path, B("old")));
  const int registered = RegisteredTempFileCount();
  StagedFile out;
  ASSERT_TRUE(out.Open(path.c_str()).ok());
  WriteText(out, "new");
  // Windows deletes no file that is open without sharing its deletion.
  if (!DeletePath(out.temporaryPath().c_str())) GTEST_SKIP() << "an open file cannot be deleted";
  const Failure failure = out.Commit();
  EXPECT_EQ(failure.kind, FailureKind::kOutputCreate);
  EXPECT_NE(failure.systemError, 0);
  EXPECT_EQ(test::ReadFileBytes(path), B("old"));
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.wav"}));
  EXPECT_EQ(RegisteredTempFileCount(), registered);
}

// However an unfinished output is given up, the old file stays and the temporary one goes.
TEST(StagedFile, UnfinishedOutputLeavesTheOldFile) {
  enum class End { kDiscard, kDestructor, kReopen };
  for (End end : {End::kDiscard, End::kDestructor, End::kReopen}) {
    test::TempDir dir;
    const std::string path = dir / "a.wav";
    ASSERT_TRUE(test::WriteFileBytes(path, B("old")));
    const int registered = RegisteredTempFileCount();
    {
      StagedFile out;
      ASSERT_TRUE(out.Open(path.c_str()).ok());
      WriteText(out, "half");
      if (end == End::kDiscard) out.Discard();
      if (end == End::kReopen) {
        ASSERT_TRUE(out.Open((dir / "b.wav").c_str()).ok());
      }
    }
    EXPECT_EQ(test::ReadFileBytes(path), B("old")) << static_cast<int>(end);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.wav"})) << static_cast<int>(end);
    EXPECT_EQ(RegisteredTempFileCount(), registered);
  }
}

// Two workers making the same output, and a temporary file a killed run left: each gets a name
// of its own, the leftover is not touched, and the last commit wins.
TEST(StagedFile, TakenTemporaryNamesArePassedOver) {
  test::TempDir dir;
  const std::string path = dir / "a.wav";
  ASSERT_TRUE(test::WriteFileBytes(dir / ".a.wav.quenby-tmp", B("left by a killed run")));
  StagedFile first, second;
  ASSERT_TRUE(first.Open(path.c_str()).ok());
  ASSERT_TRUE(second.Open(path.c_str()).ok());
  EXPECT_EQ(first.temporaryPath(), dir / ".a.wav.1.quenby-tmp");
  EXPECT_EQ(second.temporaryPath(), dir / ".a.wav.2.quenby-tmp");
  WriteText(first, "first");
  WriteText(second, "second");
  ASSERT_TRUE(first.Commit().ok());
  ASSERT_TRUE(second.Commit().ok());
  EXPECT_EQ(test::ReadFileBytes(path), B("second"));
  EXPECT_EQ(test::ReadFileBytes(dir / ".a.wav.quenby-tmp"), B("left by a killed run"));
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{".a.wav.quenby-tmp", "a.wav"}));
}

#ifndef _WIN32
// A final name that fits where its temporary name would not: longer than the 255 bytes a file
// name may have.
TEST(StagedFile, NameTooLongForItsTemporaryTakesTheShortForm) {
  test::TempDir dir;
  const std::string name = std::string(246, 'n') + ".wav";
  const std::string path = dir / name;
  StagedFile out;
  ASSERT_TRUE(out.Open(path.c_str()).ok());
  EXPECT_EQ(out.temporaryPath(), dir / ".1.quenby-tmp");
  WriteText(out, "x");
  ASSERT_TRUE(out.Commit().ok());
  EXPECT_EQ(test::ReadFileBytes(path), B("x"));
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{name}));
}
#endif

// A final path of 259 characters, the most a path buffer holds: its temporary name is longer,
// and must still be made (on Windows in the "\\?\" spelling, to which MAX_PATH does not apply).
TEST(StagedFile, FinalPathAtTheLimitStillGetsATemporaryName) {
  test::TempDir dir;
  std::string folder = dir.path();
  while (folder.size() + 1 + 5 < kMaxPath - 1) {
    const size_t part = std::min<size_t>(100, kMaxPath - 1 - 5 - 1 - folder.size() - 1);
    folder += kPathSeparator;
    folder += std::string(part, 'd');
    ASSERT_TRUE(CreateFolder(folder.c_str())) << folder;
  }
  const std::string path = folder + kPathSeparator + "a.wav";
  ASSERT_EQ(path.size(), kMaxPath - 1);
  const int registered = RegisteredTempFileCount();
  StagedFile out;
  const Failure opened = out.Open(path.c_str());
  ASSERT_TRUE(opened.ok()) << opened.Describe() << " (" << opened.systemError << ")";
#ifdef _WIN32
  EXPECT_EQ(out.temporaryPath().rfind("\\\\?\\", 0), 0u) << out.temporaryPath();
#endif
  WriteText(out, "x");
  EXPECT_EQ(RegisteredTempFileCount(), registered + 1);
  ASSERT_TRUE(out.Commit().ok());
  EXPECT_EQ(test::ReadFileBytes(path), B("x"));
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"a.wav"}));
}

// Outputs that must not be replaced, and outputs that cannot be: the final name is untouched.
TEST(StagedFile, RefusedOutputsTouchNothing) {
  test::TempDir dir;
  ASSERT_TRUE(CreateFolder((dir / "folder.wav").c_str()));
  const std::string readOnly = dir / "kept.wav";
  ASSERT_TRUE(test::WriteFileBytes(readOnly, B("mine")));
#ifdef _WIN32
  ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
#else
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);  // refused also when the tests run as root
#endif
  struct Case {
    std::string path;
    FailureKind kind;
  };
  const Case cases[] = {
      {readOnly, FailureKind::kOutputCreate},
      {dir / "folder.wav", FailureKind::kOutputCreate},
      {dir / "missing" + kPathSeparator + "a.wav", FailureKind::kOutputCreate},
  };
  for (const Case& c : cases) {
    StagedFile out;
    const Failure failure = out.Open(c.path.c_str());
    EXPECT_EQ(failure.kind, c.kind) << c.path;
    EXPECT_EQ(failure.path, c.path);
    EXPECT_NE(failure.systemError, 0) << c.path;
    EXPECT_FALSE(out.IsOpen());
  }
  EXPECT_EQ(test::ReadFileBytes(readOnly), B("mine"));
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"kept.wav"}));
#ifdef _WIN32
  SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
}

// The rename itself fails (a folder took the final name meanwhile): the temporary file goes and
// the failure is the rename's.
TEST(StagedFile, FailedRenameRemovesTheTemporaryFile) {
  test::TempDir dir;
  const std::string path = dir / "a.wav";
  StagedFile out;
  ASSERT_TRUE(out.Open(path.c_str()).ok());
  WriteText(out, "data");
  ASSERT_TRUE(CreateFolder(path.c_str()));
  ASSERT_TRUE(test::WriteFileBytes(path + kPathSeparator + "inside", B("x")));
  const Failure failure = out.Commit();
  EXPECT_EQ(failure.kind, FailureKind::kOutputCreate);
  EXPECT_NE(failure.systemError, 0);
  EXPECT_TRUE(Names(dir.path()).empty());
  EXPECT_TRUE(IsFolder(path.c_str()));
  EXPECT_EQ(out.Commit().kind, FailureKind::kOutputWrite);  // nothing left to commit
}

TEST(StagedFile, InterruptedRunRemovesLiveTemporaryFiles) {
  test::TempDir dir;
  StagedFile a, b;
  ASSERT_TRUE(a.Open((dir / "a.wav").c_str()).ok());
  ASSERT_TRUE(b.Open((dir / "b.wav").c_str()).ok());
  WriteText(a, "part");
  EXPECT_GE(RemoveRegisteredTempFiles(), 2);  // what a signal handler does
  // The process ends then, closing its handles (on Windows a file deleted while open goes when
  // its last handle is closed).
  a.file().Close();
  b.file().Close();
  EXPECT_TRUE(Names(dir.path()).empty());
  // The owners find their files gone: a commit fails, the final names never appear.
  EXPECT_TRUE(a.Commit());
  EXPECT_FALSE(PathExists((dir / "a.wav").c_str()));
}

// A disk that fills up: the write fails, the old output stays whole and nothing else is left.
TEST(StagedFile, FullDiskLeavesTheOldOutput) {
  test::SmallFilesystem disk(256 << 10);
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
  const std::string path = disk / "a.wav";
  const Bytes old(100 << 10, 7);
  ASSERT_TRUE(test::WriteFileBytes(path, old));
  StagedFile out;
  ASSERT_TRUE(out.Open(path.c_str()).ok());
  const Bytes big(512 << 10, 1);
  EXPECT_FALSE(out.file().Write(big.data(), big.size()));
  EXPECT_EQ(out.file().LastError(), OutOfSpaceError());
  out.Discard();
  EXPECT_EQ(test::ReadFileBytes(path), old);
  EXPECT_EQ(Names(disk.path()), (std::vector<std::string>{"a.wav"}));
}

}  // namespace
}  // namespace quenby
