#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenby::cli {
namespace {

ParseResult Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "quenby");
  return ParseOptions(static_cast<int>(args.size()), args.data());
}

struct Accepted {
  std::vector<const char*> args;
  std::vector<std::string> inputs;
  std::string output;
  bool quiet;
  bool json = false;
};

TEST(ParseOptions, AcceptsEverySpellingOfTheOptions) {
  const Accepted cases[] = {
      {{"a.nwa"}, {"a.nwa"}, "", false},
      {{"-o", "out", "a.nwa", "b"}, {"a.nwa", "b"}, "out", false},
      {{"a.nwa", "--output", "out dir"}, {"a.nwa"}, "out dir", false},
      {{"--output=out", "a.nwa"}, {"a.nwa"}, "out", false},
      {{"-oout", "a.nwa"}, {"a.nwa"}, "out", false},
      {{"-q", "a.nwa"}, {"a.nwa"}, "", true},
      {{"a.nwa", "--quiet"}, {"a.nwa"}, "", true},
      {{"--json", "a.nwa"}, {"a.nwa"}, "", false, true},
      {{"-q", "a.nwa", "--json"}, {"a.nwa"}, "", true, true},
      {{"--", "--json"}, {"--json"}, "", false},
      // A lone "-" is a name; after "--" everything is.
      {{"-"}, {"-"}, "", false},
      {{"--", "-q", "--help", "-o"}, {"-q", "--help", "-o"}, "", false},
      // A later -o wins, as with most tools.
      {{"-o", "x", "-o", "y", "a"}, {"a"}, "y", false},
  };
  for (const Accepted& c : cases) {
    ParseResult r = Parse(c.args);
    SCOPED_TRACE(c.args.front());
    ASSERT_EQ(r.status, ParseStatus::kOk) << r.error;
    EXPECT_EQ(r.options.inputs, c.inputs);
    EXPECT_EQ(r.options.outputFolder, c.output);
    EXPECT_EQ(r.options.quiet, c.quiet);
    EXPECT_EQ(r.options.json, c.json);
    EXPECT_FALSE(r.options.help);
    EXPECT_FALSE(r.options.version);
  }
}

TEST(ParseOptions, RefusesUnknownOptionsMissingValuesAndNoInput) {
  const std::vector<const char*> cases[] = {
      {},
      {"-q"},
      {"-o", "out"},
      {"-x", "a.nwa"},
      {"--outputs", "x", "a.nwa"},
      {"a.nwa", "-o"},
      {"a.nwa", "--output"},
      {"a.nwa", "--output="},
      {"a.nwa", "-o", ""},
      {"--", "-o"},  // "-o" is an input here, so there is no output folder to miss: accepted
  };
  for (size_t i = 0; i + 1 < std::size(cases); ++i) {
    ParseResult r = Parse(cases[i]);
    SCOPED_TRACE(i);
    EXPECT_EQ(r.status, ParseStatus::kUsageError);
    EXPECT_FALSE(r.error.empty());
  }
  EXPECT_EQ(Parse(cases[std::size(cases) - 1]).status, ParseStatus::kOk);
}

TEST(ParseOptions, HelpAndVersionNeedNoInput) {
  EXPECT_TRUE(Parse({"--help"}).options.help);
  EXPECT_TRUE(Parse({"-h"}).options.help);
  EXPECT_EQ(Parse({"--help"}).status, ParseStatus::kOk);
  ParseResult v = Parse({"--version"});
  EXPECT_EQ(v.status, ParseStatus::kOk);
  EXPECT_TRUE(v.options.version);
  // An unknown option is still an error next to --help.
  EXPECT_EQ(Parse({"--help", "--bogus"}).status, ParseStatus::kUsageError);
}

}  // namespace
}  // namespace quenby::cli
