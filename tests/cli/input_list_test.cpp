/*
 * Runs ExpandInputs on real files in a temporary folder, and SplitPath on bare strings.
 * ExpandInputs turns the inputs into a flat list of items; itemPaths and itemInput run parallel to
 * that list, while missing and emptyFolders hold indexes into the inputs. Together they let an
 * item or a problem be traced back to the argument it came from.
 */
#include "cli/input_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/path.h"
#include "tests/support/temp_dir.h"

namespace quenby::cli {
namespace {

using test::TempDir;
using test::WriteFileBytes;

TEST(ExpandInputs, FolderGivesItsSoundFilesInByteOrderOfTheirNames) {
  TempDir dir;
  for (const char* name :
       {"b.nwa", "a.nwa", "A.NWK", "_x.nwa", "Z.Ovk", "c.txt", "noext", "d.nwa.bak", "e.nwb"}) {
    ASSERT_TRUE(WriteFileBytes(dir / name, {1}));
  }
  ASSERT_TRUE(CreateFolder((dir / "sub.nwa").c_str()));  // a folder is not an input of its parent

  InputList list = ExpandInputs({dir.path()}, "");
  std::vector<std::string> names;
  for (const BatchItem& item : list.items) {
    names.push_back(item.name);
    EXPECT_EQ(item.inputFolder, dir.path());
    EXPECT_EQ(item.outputFolder, "");
  }
  // Byte order puts "Z" (0x5A) before "_" (0x5F) and that before "a" (0x61), which a sort ignoring
  // case would not give. Extensions do match in either case, and only the last one counts, so
  // "d.nwa.bak" is left out.
  EXPECT_EQ(names, (std::vector<std::string>{"A.NWK", "Z.Ovk", "_x.nwa", "a.nwa", "b.nwa"}));
  ASSERT_EQ(list.itemPaths.size(), 5u);
  EXPECT_EQ(list.itemPaths[0], dir / "A.NWK");
  EXPECT_TRUE(list.missing.empty());
  EXPECT_TRUE(list.emptyFolders.empty());
}

TEST(ExpandInputs, KeepsTheOrderOfTheInputsAndNotesMissingOnesAndEmptyFolders) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "one.nwa", {1}));
  ASSERT_TRUE(CreateFolder((dir / "folder").c_str()));
  // Written in reverse order of their names, so that w before x in the result points to sorting.
  ASSERT_TRUE(WriteFileBytes(dir / "folder" + kPathSeparator + "x.ovk", {1}));
  ASSERT_TRUE(WriteFileBytes(dir / "folder" + kPathSeparator + "w.nwk", {1}));
  ASSERT_TRUE(CreateFolder((dir / "empty").c_str()));
  ASSERT_TRUE(WriteFileBytes(dir / "notes.txt", {1}));

  const std::vector<std::string> inputs = {dir / "one.nwa", dir / "gone.nwa",  dir / "folder",
                                           dir / "empty",   dir / "notes.txt", ""};
  InputList list = ExpandInputs(inputs, "out");
  ASSERT_EQ(list.items.size(), 4u);
  EXPECT_EQ(list.items[0].name, "one.nwa");
  EXPECT_EQ(list.items[1].name, "w.nwk");
  EXPECT_EQ(list.items[2].name, "x.ovk");
  EXPECT_EQ(list.items[3].name, "notes.txt");  // named on purpose: the driver decides to skip it
  // The folder is input 2 and gave two items, hence the repeated 2; inputs 1, 3 and 5 gave none.
  EXPECT_EQ(list.itemInput, (std::vector<size_t>{0, 2, 2, 4}));
  EXPECT_EQ(list.itemPaths[0], inputs[0]);
  EXPECT_EQ(list.itemPaths[1], dir / "folder" + kPathSeparator + "w.nwk");
  for (const BatchItem& item : list.items) EXPECT_EQ(item.outputFolder, "out");
  // The empty string at index 5 counts as missing, not as the current folder.
  EXPECT_EQ(list.missing, (std::vector<size_t>{1, 5}));
  EXPECT_EQ(list.emptyFolders, (std::vector<size_t>{3}));
}

TEST(SplitPath, FolderKeepsItsSeparatorSoRootsStayRoots) {
  struct Case {
    std::string path, folder, name;
  };
  const std::string s(1, kPathSeparator);
  const Case cases[] = {
      {"a.nwa", "", "a.nwa"},     {"x" + s + "a.nwa", "x" + s, "a.nwa"},
      {s + "a.nwa", s, "a.nwa"},  {"x" + s + "y" + s + "a b.nwk", "x" + s + "y" + s, "a b.nwk"},
#ifdef _WIN32
      {"C:a.nwa", "C:", "a.nwa"}, {"x/a.nwa", "x/", "a.nwa"},
#endif
  };
  for (const Case& c : cases) {
    std::string folder, name;
    // In each case folder + name gives back the path, so no character of it is lost.
    SplitPath(c.path, folder, name);
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
}

}  // namespace
}  // namespace quenby::cli
