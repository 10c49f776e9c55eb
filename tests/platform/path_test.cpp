/*
 * Checks the path helpers as pure string work, with no file touched. Most calls are given the
 * separator, so Windows and POSIX spellings are both tried on either platform. The helpers that
 * can outgrow a path edit a string in place or fill an output string, and return false when the
 * result would pass 259 characters.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

namespace quenby {
namespace {

TEST(PathTest, FindExtensionUsesTheNamesLastDot) {
  struct Case {
    const char* path;
    char sep;
    const char* ext;
  };
  // A dot counts only after the last separator, so "dir.x/noext" has no extension. A lone final
  // dot is one, while a trailing space, as in "a.nwa ", leaves none.
  const Case cases[] = {
      {"a.nwa", '/', ".nwa"}, {"BGM01.NWA", '/', ".NWA"}, {"a.b.nwk", '/', ".nwk"},
      {"noext", '/', ""},     {"dir.x/noext", '/', ""},   {"a.", '/', "."},
      {"a.nwa ", '/', ""},    {"C:\\d.x\\f", '\\', ""},   {"C:\\d\\f.ovk", '\\', ".ovk"},
      {".nwa", '/', ".nwa"},
  };
  for (const Case& c : cases) EXPECT_EQ(FindExtension(c.path, c.sep), c.ext) << c.path;
}

TEST(PathTest, RenameAndRemoveExtension) {
  std::string p = "/out/BGM01.NWA";
  ASSERT_TRUE(RenameExtension(p, ".wav", '/'));
  EXPECT_EQ(p, "/out/BGM01.wav");
  p = "noext";
  // With no extension to replace, the new one is appended.
  ASSERT_TRUE(RenameExtension(p, ".wav", '/'));
  EXPECT_EQ(p, "noext.wav");
  p = "C:\\out\\b.nwk";
  RemoveExtension(p, '\\');
  EXPECT_EQ(p, "C:\\out\\b");
}

TEST(PathTest, SeparatorsAndJoining) {
  std::string p = "C:";
  ASSERT_TRUE(AddTrailingSeparator(p, '\\'));
  EXPECT_EQ(p, "C:\\");
  ASSERT_TRUE(AddTrailingSeparator(p, '\\'));
  EXPECT_EQ(p, "C:\\");
  p = "";
  // An empty path succeeds but stays empty, since "/" would name the root instead.
  ASSERT_TRUE(AddTrailingSeparator(p, '/'));
  EXPECT_EQ(p, "");
  std::string out;
  ASSERT_TRUE(CombinePath(out, "/out/b", "b.nwk", '/'));
  EXPECT_EQ(out, "/out/b/b.nwk");
  ASSERT_TRUE(CombinePath(out, "/out/b/", "b.nwk", '/'));
  EXPECT_EQ(out, "/out/b/b.nwk");
}

TEST(PathTest, PathsOverTheLimitFailAndStayUnchanged) {
  std::string at(258, 'a');  // 258 + separator = 259 characters: fits
  ASSERT_TRUE(AddTrailingSeparator(at, '/'));
  EXPECT_EQ(at.size(), 259u);
  std::string over(259, 'a');
  EXPECT_FALSE(AddTrailingSeparator(over, '/'));
  EXPECT_EQ(over.size(), 259u);
  std::string out = "keep";
  // 200 + 1 + 60 makes 261 characters, two too many.
  EXPECT_FALSE(CombinePath(out, std::string(200, 'a'), std::string(60, 'b'), '/'));
  EXPECT_EQ(out, "keep");
  std::string name = std::string(255, 'n') + ".nwa";  // 259: fits; ".wave" would not
  EXPECT_FALSE(RenameExtension(name, ".wave", '/'));
  EXPECT_TRUE(RenameExtension(name, ".wav", '/'));
}

TEST(PathTest, ExtensionsCompareWithoutCase) {
  EXPECT_TRUE(EqualsIgnoreCase(".NWA", ".nwa"));
  EXPECT_TRUE(EqualsIgnoreCase(".Ovk", ".oVK"));
  EXPECT_FALSE(EqualsIgnoreCase(".nwa", ".nwb"));
  EXPECT_FALSE(EqualsIgnoreCase(".nwa", ".nwa "));
}

}  // namespace
}  // namespace quenby
