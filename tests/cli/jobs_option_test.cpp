/*
 * Checks how the parser reads the worker count: short or long form, value joined or apart, before
 * or after the input. Both tests go through Parse, which puts a program name in front of the
 * arguments; one compares the count, the other expects a usage error.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cli/options.h"

namespace quenby::cli {
namespace {

ParseResult Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "quenby");
  return ParseOptions(static_cast<int>(args.size()), args.data());
}

TEST(JobsOption, FormsAndDefault) {
  struct Case {
    std::vector<const char*> args;
    unsigned jobs;
  };
  const Case cases[] = {
      {{"a.nwa"}, 0},
      {{"-j", "4", "a.nwa"}, 4},
      {{"-j7", "a.nwa"}, 7},
      {{"--jobs", "1", "a.nwa"}, 1},
      {{"--jobs=1024", "a.nwa"}, 1024},
      {{"a.nwa", "-j", "2"}, 2},
  };
  for (const Case& c : cases) {
    const ParseResult r = Parse(c.args);
    ASSERT_EQ(r.status, ParseStatus::kOk) << r.error;
    // 0 means that no count was given. A typed 0 is refused, so the two cannot be confused.
    EXPECT_EQ(r.options.jobs, c.jobs);
    EXPECT_EQ(r.options.inputs, std::vector<std::string>{"a.nwa"});
  }
}

// With the cases above this fixes both ends of the range: 1 and 1024 pass, 0 and 1025 do not. A
// case needs at least two arguments, as the failure text prints args[0] and args[1].
TEST(JobsOption, RefusesWhatIsNoWorkerCount) {
  for (const std::vector<const char*>& args : {std::vector<const char*>{"a.nwa", "-j"},
                                               {"-j", "0", "a.nwa"},
                                               {"-j", "x", "a.nwa"},
                                               {"-j", "-3", "a.nwa"},
                                               {"-j2x", "a.nwa"},
                                               {"--jobs=", "a.nwa"},
                                               {"--jobs=1025", "a.nwa"},
                                               {"-j", "99999999999999999999", "a.nwa"}}) {
    const ParseResult r = Parse(args);
    EXPECT_EQ(r.status, ParseStatus::kUsageError) << args[0] << " " << args[1];
    // Tells a refused count from other usage errors, such as a missing input.
    EXPECT_NE(r.error.find("number"), std::string::npos) << r.error;
  }
}

}  // namespace
}  // namespace quenby::cli
