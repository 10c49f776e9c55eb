#include "cli/escape.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/path.h"

namespace quenby::cli {
namespace {

TEST(EscapedText, ShowsEveryByteATerminalWouldActOnAndKeepsUtf8) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"plain name.nwa", "plain name.nwa"},
      {"a\nb", "a\\nb"},
      {"tab\there", "tab\\there"},
      {"cr\r", "cr\\r"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      // The folder separator of Windows is shown as it is there; elsewhere it is escaped.
      {"back\\slash", kPathSeparator == '\\' ? "back\\slash" : "back\\\\slash"},
      {"Z:\\tmp\\a\n.nwa", kPathSeparator == '\\' ? "Z:\\tmp\\a\\n.nwa" : "Z:\\\\tmp\\\\a\\n.nwa"},
      {"\xff\xfe", "\\xff\\xfe"},                // no UTF-8 at all
      {"\xe3\x81\x82.nwa", "\xe3\x81\x82.nwa"},  // あ stays
      {"\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5"},  // a 4-byte character stays
      {"\xe3\x81", "\\xe3\\x81"},                // cut short
      {"\xc0\xaf", "\\xc0\\xaf"},                // overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},       // a surrogate
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b"
       "2J"},                    // C1 control (CSI)
      {"\xc2\xa0", "\xc2\xa0"},  // no-break space stays
  };
  for (const auto& c : cases) EXPECT_EQ(EscapedText(c.text), c.shown) << c.shown;
  EXPECT_EQ(EscapedText("say \"hi\"", "\""), "say \\\"hi\\\"");
}

}  // namespace
}  // namespace quenby::cli
