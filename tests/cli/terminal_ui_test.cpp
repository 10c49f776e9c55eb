#include "cli/terminal_ui.h"

#include <gtest/gtest.h>

#include <string>

namespace quenby::cli {
namespace {

TEST(FormatProgressLine, ShowsBarCountAndName) {
  EXPECT_EQ(FormatProgressLine("a.nwa", 1, 4, 80), "[--------------------] 1/4 a.nwa");
  EXPECT_EQ(FormatProgressLine("b.nwk", 3, 4, 80), "[##########----------] 3/4 b.nwk");
  EXPECT_EQ(FormatProgressLine("b.nwk", 4, 4, 80), "[###############-----] 4/4 b.nwk");
}

TEST(FormatProgressLine, StaysInsideTheTerminalLine) {
  const std::string longName(200, 'n');
  for (int width : {1, 2, 10, 30, 40, 80, 120}) {
    std::string line = FormatProgressLine(longName, 12, 345, width);
    EXPECT_LE(line.size(), static_cast<size_t>(width > 1 ? width - 1 : 0)) << width;
  }
  std::string line = FormatProgressLine(longName, 12, 345, 40);
  EXPECT_EQ(line.size(), 39u);
  EXPECT_EQ(line.substr(line.size() - 3), "...");
}

TEST(FormatProgressLine, NeverPrintsControlCharactersOrHalfCharacters) {
  // A file name may hold a line feed or an escape; it must not break the redraw.
  EXPECT_EQ(FormatProgressLine("a\nb\x1b"
                               "c.nwa",
                               1, 1, 80),
            "[--------------------] 1/1 a?b?c.nwa");
  // "音" is three bytes in UTF-8; a cut must not split it.
  std::string name;
  for (int i = 0; i < 40; ++i) name += "\xe9\x9f\xb3";
  std::string line = FormatProgressLine(name, 1, 1, 41);  // room for 13 bytes of name
  std::string shown = line.substr(line.find("1/1 ") + 4);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown.substr(shown.size() - 3), "...");
  EXPECT_EQ((shown.size() - 3) % 3, 0u);
}

TEST(FormatProgressLine, CopesWithATotalBelowTheCount) {
  // Whatever total comes, the bar must not run over.
  std::string line = FormatProgressLine("x.nwk", 5, 3, 80);
  EXPECT_EQ(line, "[################----] 5/5 x.nwk");
  EXPECT_EQ(FormatProgressLine("x.nwa", 0, 0, 80), "[--------------------] 0/0 x.nwa");
}

}  // namespace
}  // namespace quenby::cli
