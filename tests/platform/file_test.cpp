#include "platform/file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace quenby {
namespace {

std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The archive driver's temporary file: written, read back by path, cut, written again, many
// times over one handle. Each round must leave exactly that round's bytes, whatever was there.
TEST(FileTest, TruncatedFileTakesTheNextBytesFromItsStart) {
  test::TempDir dir;
  const std::string path = dir / "entry.tmp";
  File file;
  ASSERT_TRUE(file.Open(path.c_str(), FileMode::kCreateTemporary));
  const std::string rounds[] = {"a longer first entry", "short", "", "third entry, longer again"};
  for (const std::string& text : rounds) {
    ASSERT_TRUE(file.Write(text.data(), text.size()));
    file.Close();
    EXPECT_EQ(test::ReadFileBytes(path), Bytes(text));
    ASSERT_TRUE(file.Open(path.c_str(), FileMode::kOpenExistingExclusive));
    EXPECT_EQ(file.Size(), static_cast<int64_t>(text.size()));
    ASSERT_TRUE(file.Truncate());
    EXPECT_EQ(file.Size(), 0);
    EXPECT_TRUE(file.IsOpen());
  }
  file.Close();
  EXPECT_TRUE(test::ReadFileBytes(path).empty());
}

TEST(FileTest, TemporaryModeEmptiesAnExistingFile) {
  test::TempDir dir;
  const std::string path = dir / "old.tmp";
  ASSERT_TRUE(test::WriteFileBytes(path, Bytes("left over")));
  File file;
  ASSERT_TRUE(file.Open(path.c_str(), FileMode::kCreateTemporary));
  EXPECT_EQ(file.Size(), 0);
  ASSERT_TRUE(file.Write("new", 3));
  file.Close();
  EXPECT_EQ(test::ReadFileBytes(path), Bytes("new"));
}

TEST(FileTest, ClosedFileCannotBeCut) {
  File file;
  EXPECT_FALSE(file.Truncate());
}

}  // namespace
}  // namespace quenby
