// The man page and the README against the option table: every option in the table is documented
// with its letter, value and verbs, and nothing else is; the man page passes the linters.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "cli/option_table.h"
#include "tests/cli/process.h"

namespace quenby::cli {
namespace {

const std::string kManPage = QUENBY_SOURCE_DIR "/docs/quenby.1";
const std::string kReadme = QUENBY_SOURCE_DIR "/README.md";

std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Roff text as it reads: font changes dropped, \- a hyphen.
std::string Plain(std::string line) {
  for (const char* font : {"\\fB", "\\fI", "\\fR", "\\fP"}) ReplaceAll(line, font, "");
  ReplaceAll(line, "\\-", "-");
  return line;
}

std::string VerbNames(VerbSet verbs) {
  if (verbs == kEveryVerb) return "every verb";
  std::string names;
  for (const VerbSpec& verb : VerbTable()) {
    if (!(verbs & VerbBit(verb.verb))) continue;
    names += (names.empty() ? "" : ", ") + std::string(verb.name);
  }
  return names;
}

// "-o, --output DIR (convert, pack)": an option with its verbs, as the table has it.
std::string Entry(const OptionSpec& option) {
  std::string entry = option.shortName != 0 ? std::string("-") + option.shortName + ", " : "";
  entry += std::string("--") + option.longName;
  if (option.argument != nullptr) entry += std::string(" ") + option.argument;
  return entry + " (" + VerbNames(option.verbs) + ")";
}

std::vector<std::string> TableEntries() {
  std::vector<std::string> entries;
  for (const OptionSpec& option : OptionTable()) entries.push_back(Entry(option));
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The man page's options in the same form. Each is a .TP paragraph of the OPTIONS section whose
// tag starts with "-"; a paragraph under "Options of several verbs" ends with its verbs in
// parentheses, one under "Options of pack" is pack's alone.
std::vector<std::string> ManPageEntries() {
  const std::vector<std::string> lines = FileLines(kManPage);
  std::vector<std::string> entries;
  bool inOptions = false;
  std::string subsection;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.starts_with(".SH")) inOptions = line == ".SH OPTIONS";
    if (!inOptions) continue;
    if (line.starts_with(".SS")) subsection = line;
    if (line != ".TP" || i + 1 >= lines.size()) continue;
    const std::string tag = Plain(lines[i + 1]);
    if (!tag.starts_with("-") || tag == "--") continue;
    std::string verbs;
    for (size_t j = i + 2; j < lines.size(); ++j) {
      const std::string& body = lines[j];
      if (body == ".TP" || body.starts_with(".SS") || body.starts_with(".SH")) break;
      if (body.starts_with("(") && body.ends_with(")")) verbs = body;
    }
    if (subsection == ".SS \"Options of pack\"") {
      EXPECT_EQ(verbs, "") << tag << ": the section says pack";
      verbs = "(pack)";
    }
    entries.push_back(tag + " " + verbs);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(ManPage, ListsExactlyTheOptionsOfTheTable) {
  const std::vector<std::string> manPage = ManPageEntries();
  ASSERT_FALSE(manPage.empty()) << kManPage;
  EXPECT_EQ(manPage, TableEntries());
}

TEST(ManPage, NamesEveryVerbAndTheVersion) {
  const std::vector<std::string> lines = FileLines(kManPage);
  ASSERT_FALSE(lines.empty());
  std::string page;
  for (const std::string& line : lines) page += line + "\n";
  for (const VerbSpec& verb : VerbTable()) {
    EXPECT_NE(page.find(std::string(".TP\n.B ") + verb.name + "\n"), std::string::npos)
        << verb.name;
  }
  EXPECT_NE(page.find("\"Quenby " QUENBY_PROJECT_VERSION "\""), std::string::npos);
}

TEST(ManPage, PassesTheLintersWithoutAWarning) {
  // mandoc's lint, and groff's warnings as man-db's man shows them (scripts/install-deps
  // installs both).
  const test::ProcessResult mandoc =
      test::RunProcess({"mandoc", "-T", "lint", "-W", "warning", kManPage});
  EXPECT_EQ(mandoc.exitCode, 0) << mandoc.err;
  EXPECT_EQ(mandoc.out + mandoc.err, "");
  test::ProcessOptions width;
  width.environment = {"MANWIDTH=80"};
  const test::ProcessResult man =
      test::RunProcess({"man", "--warnings", "-E", "UTF-8", "-l", kManPage}, width);
  EXPECT_EQ(man.exitCode, 0) << man.err;
  EXPECT_EQ(man.err, "");
  EXPECT_NE(man.out.find("--block-frames"), std::string::npos);
}

TEST(Readme, OptionTablesNameEveryOptionAndNoOther) {
  // The rows of the README's option tables: lines starting with "| `-".
  std::vector<std::string> named;
  for (const std::string& line : FileLines(kReadme)) {
    if (!line.starts_with("| `-")) continue;
    const std::string cell = line.substr(0, line.find(" | "));
    for (size_t at = cell.find("`--"); at != std::string::npos; at = cell.find("`--", at + 1)) {
      const size_t end = cell.find_first_of(" =`", at + 3);
      named.push_back(cell.substr(at + 3, end - at - 3));
    }
  }
  std::vector<std::string> expected;
  for (const OptionSpec& option : OptionTable()) expected.emplace_back(option.longName);
  std::sort(expected.begin(), expected.end());
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  named.erase(std::remove(named.begin(), named.end(), ""), named.end());  // the row of "--"
  EXPECT_EQ(named, expected);
}

}  // namespace
}  // namespace quenby::cli
