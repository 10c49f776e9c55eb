/*
 * Checks how a batch item becomes its input path, WAV path, archive folder and entry paths, and
 * how a file name's extension picks the input kind. The tests work on strings alone: each hands an
 * item or a name to one function and compares the result, so no file or folder has to exist. Path
 * builders return false on refusal and deliver the path through their last parameters, so both are
 * checked.
 */
#include "batch/output_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/input_kind.h"
#include "platform/path.h"

namespace quenby {
namespace {
// clang-format off: the case tables and bit-writer chains here are laid out by hand, one
// field or code to a column.

// Paths are written with '/' here and turned into the platform's separator.
std::string P(std::string s) {
  for (char& c : s) {
    if (c == '/') c = kPathSeparator;
  }
  return s;
}

// The cases cover a folder without and with a trailing separator, which must not be doubled, and
// an empty output folder, which puts the outputs beside the input. Only the last extension is cut:
// se.v2.ovk gives the stem se.v2.
TEST(OutputPaths, InputAndOutputNames) {
  struct Case {
    BatchItem item;
    std::string input, wav, folder, entryBase;
  };
  const std::vector<Case> cases = {
      {{P("/in"), "BGM01.NWA", P("/out")},
       P("/in/BGM01.NWA"),
       P("/out/BGM01.wav"),
       P("/out/BGM01"),
       P("/out/BGM01/BGM01")},
      {{P("/in/"), "b.nwk", P("/out/")},
       P("/in/b.nwk"),
       P("/out/b.wav"),
       P("/out/b"),
       P("/out/b/b")},
      {{P("/in"), "se.v2.ovk", ""},
       P("/in/se.v2.ovk"),
       P("/in/se.v2.wav"),
       P("/in/se.v2"),
       P("/in/se.v2/se.v2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item.name);
    std::string input, wav, folder, entryBase;
    ASSERT_TRUE(BuildInputPath(c.item, input));
    ASSERT_TRUE(BuildWavPath(c.item, wav));
    ASSERT_TRUE(BuildArchivePaths(c.item, folder, entryBase));
    EXPECT_EQ(input, c.input);
    EXPECT_EQ(wav, c.wav);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(entryBase, c.entryBase);
  }
}

// Three digits are a minimum width, not a limit: 7 becomes 007, while 1000 and the largest int32_t
// keep all their digits.
TEST(OutputPaths, EntryNumbersHaveAtLeastThreeDigits) {
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {0, "x_000.wav"},   {7, "x_007.wav"},     {42, "x_042.wav"},
      {999, "x_999.wav"}, {1000, "x_1000.wav"}, {2147483647, "x_2147483647.wav"}};
  for (const auto& [number, expected] : cases) {
    std::string path;
    ASSERT_TRUE(BuildEntryPath("x", number, ".wav", path));
    EXPECT_EQ(path, expected);
  }
}

TEST(OutputPaths, NothingLongerThanAPathBufferIsMade) {
  const std::string base(259 - 8, 'e');  // + "_000.ogg" = 259
  std::string path = "unchanged";
  EXPECT_TRUE(BuildEntryPath(base, 999, ".ogg", path));
  EXPECT_EQ(path.size(), 259u);
  path = "unchanged";
  // The fourth digit makes the suffix 9 characters, so 251 + 9 = 260 is refused.
  EXPECT_FALSE(BuildEntryPath(base, 1000, ".ogg", path));
  // A refused path must leave the caller's string as it was.
  EXPECT_EQ(path, "unchanged");

  // The input folder is one character longer than the output folder, so one item has an input path
  // that is refused and a WAV path that just fits.
  const BatchItem longFolder{std::string(254, 'i'), "a.nwa", std::string(253, 'o')};
  std::string out = "unchanged";
  EXPECT_FALSE(BuildInputPath(longFolder, out));  // 254 + 1 + 5 = 260
  EXPECT_TRUE(BuildWavPath(longFolder, out));     // 253 + 1 + 5 = 259
  EXPECT_EQ(out.size(), 259u);
}

TEST(InputKind, ByExtensionWithoutRegardToCase) {
  EXPECT_EQ(KindOf("a.nwa"), InputKind::kNwa);
  EXPECT_EQ(KindOf("A.NWA"), InputKind::kNwa);
  EXPECT_EQ(KindOf("b.Nwk"), InputKind::kNwk);
  EXPECT_EQ(KindOf("c.oVK"), InputKind::kOvk);
  EXPECT_EQ(KindOf("x.nwa.txt"), InputKind::kOther);
  EXPECT_EQ(KindOf("nwa"), InputKind::kOther);
  EXPECT_EQ(KindOf("a.nwav"), InputKind::kOther);
  EXPECT_EQ(KindOf("a.nw"), InputKind::kOther);
  // A name that is nothing but an extension still counts.
  EXPECT_EQ(KindOf(".nwa"), InputKind::kNwa);
  EXPECT_EQ(KindOf("x.y.nwa"), InputKind::kNwa);
  for (const char* other : {"a.wav", "a.nwb", "a.nwa "})
    EXPECT_EQ(KindOf(other), InputKind::kOther) << other;
}

// clang-format on
}  // namespace
}  // namespace quenby
