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
  EXPECT_EQ(list.itemInput, (std::vector<size_t>{0, 2, 2, 4}));
  EXPECT_EQ(list.itemPaths[0], inputs[0]);
  EXPECT_EQ(list.itemPaths[1], dir / "folder" + kPathSeparator + "w.nwk");
  for (const BatchItem& item : list.items) EXPECT_EQ(item.outputFolder, "out");
  EXPECT_EQ(list.missing, (std::vector<size_t>{1, 5}));
  EXPECT_EQ(list.emptyFolders, (std::vector<size_t>{3}));
}

TEST(ExpandInputs, RecursiveTakesTheTreeInByteOrderOfItsPathsAndMirrorsItsFolders) {
  TempDir dir;
  const std::string s(1, kPathSeparator);
  const std::string in = dir / "in";
  for (const std::string& folder : {in, in + s + "ch01", in + s + "ch01" + s + "deep",
                                    in + s + "ch-1", in + s + "empty", in + s + "b.nwa.d"}) {
    ASSERT_TRUE(CreateFolder(folder.c_str())) << folder;
  }
  for (const std::string& file : {std::string("b.nwa"), std::string("A.NWK"), "ch01" + s + "x.nwa",
                                  "ch01" + s + "deep" + s + "y.ovk", "ch01" + s + "notes.txt",
                                  "ch-1" + s + "z.nwa", "b.nwa.d" + s + "w.nwa"}) {
    ASSERT_TRUE(WriteFileBytes(in + s + file, {1})) << file;
  }

  InputList list = ExpandInputs({in, dir / "in" + s + "b.nwa"}, "out", true);
  std::vector<std::string> shown, outputs;
  for (size_t i = 0; i < list.items.size(); ++i) {
    shown.push_back(list.itemPaths[i].substr(in.size()));
    outputs.push_back(list.items[i].outputFolder);
    if (list.itemInput[i] == 0) {
      EXPECT_EQ(list.itemPaths[i], list.items[i].inputFolder + s + list.items[i].name);
    }
  }
  // Byte order of the paths below in/: "-" (0x2D) and "." before the separator, letters after.
  const std::string ch01 = "out" + s + "ch01";
  EXPECT_EQ(shown, (std::vector<std::string>{s + "A.NWK", s + "b.nwa", s + "b.nwa.d" + s + "w.nwa",
                                             s + "ch-1" + s + "z.nwa",
                                             s + "ch01" + s + "deep" + s + "y.ovk",
                                             s + "ch01" + s + "x.nwa", s + "b.nwa"}));
  EXPECT_EQ(outputs, (std::vector<std::string>{"out", "out", "out" + s + "b.nwa.d",
                                               "out" + s + "ch-1", ch01 + s + "deep", ch01, "out"}))
      << "a file INPUT keeps the output folder itself";
  EXPECT_EQ(list.itemInput, (std::vector<size_t>{0, 0, 0, 0, 0, 0, 1}));
  EXPECT_TRUE(list.emptyFolders.empty());
  EXPECT_TRUE(list.unreadableFolders.empty());

  // Without an output folder each item's outputs go beside it.
  for (const BatchItem& item : ExpandInputs({in}, "", true).items) {
    EXPECT_EQ(item.outputFolder, "");
  }
  // A tree without sound files is an empty folder.
  EXPECT_EQ(ExpandInputs({in + s + "empty"}, "", true).emptyFolders, std::vector<size_t>{0});

  // The mirrored folders are made before the batch, parents first, only where items go.
  const std::string out = dir / "out";
  list = ExpandInputs({in}, out, true);
  ASSERT_TRUE(CreateItemOutputFolders(list));
  EXPECT_TRUE(IsFolder((out + s + "ch01" + s + "deep").c_str()));
  EXPECT_TRUE(IsFolder((out + s + "ch-1").c_str()));
  EXPECT_FALSE(PathExists((out + s + "empty").c_str()));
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
    SplitPath(c.path, folder, name);
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
}

}  // namespace
}  // namespace quenby::cli
