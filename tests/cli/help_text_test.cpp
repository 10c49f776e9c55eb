#include "cli/help_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/option_table.h"

namespace quenby::cli {
namespace {

// An empty line in the middle is kept, but a final newline adds none: "a\n\nb\n" gives "a", "" and
// "b", and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// "-o, --output DIR" or "    --memory SIZE", as the help's option lines start.
std::string Tag(const OptionSpec& option) {
  // Four blanks are as wide as "-o, ", so long names line up with or without a letter.
  std::string tag = option.shortName != 0 ? std::string("-") + option.shortName + ", " : "    ";
  tag += std::string("--") + option.longName;
  if (option.argument != nullptr) tag += std::string(" ") + option.argument;
  // The closing blank ends the last word, so that a name or value cannot match as the mere start
  // of a longer one.
  return "  " + tag + " ";
}

// A tag too long for the text's column stands on a line of its own, without the space.
bool HasLineStartingWith(const std::string& text, const std::string& start) {
  const std::string alone = start.substr(0, start.size() - 1);
  for (const std::string& line : Lines(text)) {
    if (line.starts_with(start) || line == alone) return true;
  }
  return false;
}

TEST(HelpText, EveryLineFitsEightyColumns) {
  std::vector<std::pair<std::string, std::string>> texts = {{"quenby --help", HelpText()}};
  for (const VerbSpec& verb : VerbTable()) {
    texts.emplace_back(std::string("quenby ") + verb.name + " --help", HelpText(verb.verb));
  }
  texts.emplace_back("usage line", kUsageLine);
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    for (const std::string& line : Lines(text)) {
      EXPECT_LE(line.size(), 79u) << line;
      EXPECT_EQ(line.find('\t'), std::string::npos) << line;
      EXPECT_EQ(line.find('\x01'), std::string::npos) << line;
      EXPECT_TRUE(line.empty() || line.back() != ' ') << "[" << line << "]";
    }
  }
}

TEST(HelpText, ListsEachOptionOnceWithTheVerbsItAppliesTo) {
  const std::string help = HelpText();
  for (const OptionSpec& option : OptionTable()) {
    SCOPED_TRACE(option.longName);
    const std::string tag = Tag(option);
    EXPECT_TRUE(HasLineStartingWith(help, tag)) << tag;
    // Equal positions mean one occurrence. An absent tag gives npos twice and passes here, so the
    // check above has to catch it.
    EXPECT_EQ(help.find(tag), help.rfind(tag));
    for (const VerbSpec& verb : VerbTable()) {
      // A verb's own help lists exactly the options that the parser lets it take.
      EXPECT_EQ(HasLineStartingWith(HelpText(verb.verb), tag),
                (option.verbs & VerbBit(verb.verb)) != 0)
          << verb.name;
    }
  }
  // The verbs an option applies to stay together on one line.
  EXPECT_NE(help.find("[convert, info, test]"), std::string::npos);
  EXPECT_NE(help.find("[convert, pack]"), std::string::npos);
  for (const VerbSpec& verb : VerbTable()) {
    EXPECT_TRUE(HasLineStartingWith(help, std::string("  ") + verb.name + " ")) << verb.name;
  }
}

}  // namespace
}  // namespace quenby::cli
