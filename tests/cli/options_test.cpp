/*
 * Feeds literal command lines to ParseOptions and checks the status, the error message and the
 * options that come back. The long tables pair a command line with its meaning: Describe flattens
 * the parsed options into one line of text, and Joined puts the typed line into the failure
 * output. Refused lines are matched against the error message instead. Parse puts the program name
 * in front, so a row holds just what a user types after it. The cases share one process, and with
 * it the state that getopt_long keeps between calls, so a parse that fails must leave nothing
 * behind for the next one.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace quenby::cli {
namespace {

// Takes the list by value because it puts argv[0] in front: {"-q", "a.nwa"} becomes three entries
// and a count of 3. The array ends at its last argument with no null pointer behind it, so the
// count alone tells the parser where to stop.
ParseResult Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "quenby");
  return ParseOptions(static_cast<int>(args.size()), args.data());
}

// A row gives its values in the order of these fields. json has a default, so that rows may leave
// it out; quiet has none and is spelled out in each row.
struct Accepted {
  std::vector<const char*> args;
  std::vector<std::string> inputs;
  std::string output;
  bool quiet;
  bool json = false;
};

TEST(ParseOptions, AcceptsEverySpellingOfTheOptions) {
  // In the rows with "--" the words behind it must come back as inputs, and the checks of quiet,
  // json and help in the loop would catch one that still took effect as an option.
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
    // front() needs at least one argument, so a row with an empty command line cannot go into this
    // table.
    SCOPED_TRACE(c.args.front());
    // A refused row ends the whole test here, since its options would say nothing; the rows after
    // it are then not run.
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
  // The last row is the one that parses, and the code below finds it by its place: of the ten
  // rows, 0 to 8 must be refused and 9 accepted. A new refused row has to go before it.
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
    // The index labels the row, as the first row has no argument that could be shown.
    SCOPED_TRACE(i);
    EXPECT_EQ(r.status, ParseStatus::kUsageError);
    EXPECT_FALSE(r.error.empty());
  }
  EXPECT_EQ(Parse(cases[std::size(cases) - 1]).status, ParseStatus::kOk);
}

TEST(ParseOptions, HelpAndVersionNeedNoInput) {
  // A line without an INPUT is a usage error, as {"-q"} shows above. Help and version lift that
  // rule, but not the check of the option names.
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

namespace quenby::cli {
namespace {

// Everything the parser set, in one line, so that a table of cases shows what each command line
// means: the verb (with * when typed), the INPUTs and every option that is not at its default.
std::string Describe(const CliOptions& o) {
  // The parts come in the fixed order of this code, not in the order typed: "-rnqo out a" reads
  // "convert in=a o=out q r n". The expected meanings in the table follow that order. A new option
  // needs a line here, or a table row cannot tell whether it was parsed.
  std::string d = SpecOf(o.verb).name;
  if (o.verbNamed) d += '*';
  d += " in=";
  for (size_t i = 0; i < o.inputs.size(); ++i) d += (i ? "," : "") + o.inputs[i];
  if (!o.outputFolder.empty()) d += " o=" + o.outputFolder;
  // For the jobs and the memory budget 0 stands for "not given" and prints nothing.
  if (o.jobs != 0) d += " j=" + std::to_string(o.jobs);
  if (o.quiet) d += " q";
  if (o.verbose) d += " v";
  if (o.recursive) d += " r";
  if (o.noClobber) d += " n";
  if (o.toStdout) d += " c";
  // The automatic mode prints nothing, so "--progress=plain --progress=auto" reads as if neither
  // had been typed, which shows that the later one replaced the first.
  if (o.progress == ProgressMode::kPlain) d += " progress=plain";
  if (o.progress == ProgressMode::kBar) d += " progress=bar";
  if (o.json) d += " json";
  if (o.memoryBudget != 0) d += " mem=" + std::to_string(o.memoryBudget);
  // The numbers for pack are optional values, so one that was typed shows even when it is 0:
  // "--effort 0" gives "effort=0", and leaving it out gives nothing.
  if (o.pack.level) d += " l=" + std::to_string(*o.pack.level);
  // Three cases: not given prints nothing, --run-length prints "rl" and --no-run-length prints
  // "no-rl". Testing the value alone would mix up the first and the last.
  if (o.pack.runLength) d += *o.pack.runLength ? " rl" : " no-rl";
  if (o.pack.blockFrames) d += " bf=" + std::to_string(*o.pack.blockFrames);
  if (!o.pack.like.empty()) d += " like=" + o.pack.like;
  if (o.pack.effort) d += " effort=" + std::to_string(*o.pack.effort);
  if (o.help) d += " h";
  if (o.version) d += " V";
  return d;
}

// Joins with single spaces and no quotes, for reading in a failure message; "out dir" as one
// argument looks like two here. An empty list gives an empty string.
std::string Joined(const std::vector<const char*>& args) {
  std::string s;
  for (const char* a : args) s += std::string(s.empty() ? "" : " ") + a;
  return s;
}

TEST(ParseOptions, CommandLinesAndWhatTheyMean) {
  // The sizes count in powers of 1024: 3k is 3 * 1024 = 3072, and 4G is 4 * 1073741824 =
  // 4294967296, which no longer fits 32 bits. 17179869183G is 2^64 - 2^30, the largest whole
  // number of G that 64 bits hold. A lone "-" as INPUT turns on standard output for convert, hence
  // the "c" that nobody typed, but not for test.
  const struct {
    std::vector<const char*> args;
    const char* meaning;
  } cases[] = {
      // Bundles, values joined or apart, long names whole or abbreviated, permutation.
      {{"-qj2", "a.nwa"}, "convert in=a.nwa j=2 q"},
      {{"-qj", "2", "a.nwa"}, "convert in=a.nwa j=2 q"},
      {{"-rnqo", "out", "a"}, "convert in=a o=out q r n"},
      {{"a.nwa", "-q", "b.nwk", "--jobs", "3"}, "convert in=a.nwa,b.nwk j=3 q"},
      {{"--jobs=3", "--out=o", "a"}, "convert in=a o=o j=3"},
      {{"--progress", "bar", "a"}, "convert in=a progress=bar"},
      {{"--progress=plain", "--progress=auto", "a"}, "convert in=a"},
      {{"--memory", "256M", "a"}, "convert in=a mem=268435456"},
      {{"--memory=1", "a"}, "convert in=a mem=1"},
      {{"--memory=3k", "a"}, "convert in=a mem=3072"},
      {{"--memory=4G", "a"}, "convert in=a mem=4294967296"},
      {{"--memory=17179869183G", "a"}, "convert in=a mem=18446744072635809792"},
      // -q and -v: the later one counts.
      {{"-qv", "a"}, "convert in=a v"},
      {{"-v", "--quiet", "a"}, "convert in=a q"},
      // Standard input and output.
      {{"-c", "a.nwa"}, "convert in=a.nwa c"},
      {{"-"}, "convert in=- c"},
      {{"-q", "-"}, "convert in=- q c"},
      {{"test", "-"}, "test* in=-"},
      // Verbs: only in first place; a file named like one is reached by ./ or after --.
      {{"convert", "a"}, "convert* in=a"},
      {{"./info"}, "convert in=./info"},
      {{"convert", "--", "info"}, "convert* in=info"},
      {{"--", "pack"}, "convert in=pack"},
      {{"a.nwa", "info"}, "convert in=a.nwa,info"},
      {{"-q", "test"}, "convert in=test q"},
      {{"a", "--", "-q", "--bogus"}, "convert in=a,-q,--bogus"},
      {{"info", "-r", "--json", "a", "b"}, "info* in=a,b r json"},
      {{"test", "-j", "4", "--memory", "1M", "-v", "a"}, "test* in=a j=4 v mem=1048576"},
      {{"pack", "-l", "-1", "--no-run-length", "--block-frames", "4096", "--effort=9", "-o",
        "x.nwk", "d"},
       "pack* in=d o=x.nwk l=-1 no-rl bf=4096 effort=9"},
      {{"pack", "-l-1", "a.wav", "-l5"}, "pack* in=a.wav l=5"},
      {{"pack", "--run-length", "--no-run-length", "a.wav"}, "pack* in=a.wav no-rl"},
      {{"pack", "--no-run-length", "--run-length", "a.wav"}, "pack* in=a.wav rl"},
      {{"pack", "--like", "old.nwk", "--effort", "0", "-n", "d"},
       "pack* in=d n like=old.nwk effort=0"},
      {{"pack", "--block-frames=1", "--block-frames=1048576", "a.wav"},
       "pack* in=a.wav bf=1048576"},
      // Help and version need no INPUT and skip the checks of combinations.
      {{"-V"}, "convert in= V"},
      {{"pack", "--help"}, "pack* in= h"},
      {{"-c", "-o", "x", "a", "b", "-h"}, "convert in=a,b o=x c h"},
  };
  for (const auto& c : cases) {
    const ParseResult r = Parse(c.args);
    SCOPED_TRACE(Joined(c.args));
    // Stops at the first refused row and prints the parser's message, because the meaning of a
    // refused line is not worth comparing.
    ASSERT_EQ(r.status, ParseStatus::kOk) << r.error;
    EXPECT_EQ(Describe(r.options), c.meaning);
  }
}

TEST(ParseOptions, RefusesEveryBadValueAndCombinationWithAClearMessage) {
  // Several rows stand just outside a range: 0 jobs, level -2, effort 10, 1048577 block frames.
  // Two sizes overflow in different ways: 18446744073709551616 is 2^64 and fails as a number
  // already, while 17179869184G is small as a number and reaches 2^64 only when multiplied by
  // 2^30. The rows with a mistyped verb count on the working folder having no file called conver,
  // pakc, tset or ifno.
  const struct {
    std::vector<const char*> args;
    const char* message;  // the whole message when `whole`, else a part of it
    bool whole;
  } cases[] = {
      {{"--outptu", "x", "a"}, "unknown option --outptu; did you mean --output?", true},
      {{"--jbos=2", "a"}, "unknown option --jbos; did you mean --jobs?", true},
      {{"--verbsoe", "a"}, "unknown option --verbsoe; did you mean --verbose?", true},
      {{"--frobnicate", "a"}, "unknown option --frobnicate", true},
      {{"-x", "a"}, "unknown option -x", true},
      {{"-qx", "a"}, "unknown option -x", true},
      {{"-xq", "a"}, "unknown option -x", true},
      {{"--no", "a"}, "option --no is ambiguous (--no-clobber, --no-run-length)", true},
      {{"--json=yes", "a"}, "option --json takes no value", true},
      {{"a", "--output"}, "option -o/--output needs a folder", true},
      {{"a", "-j"}, "option -j/--jobs needs a number from 1 to 1024", true},
      {{"-j", "0", "a"}, "option -j/--jobs needs a number from 1 to 1024, not \"0\"", true},
      {{"-j", "abc", "a"}, "not \"abc\"", false},
      {{"-j", "\x1b[2J", "a"}, "not \"\\x1b[2J\"", false},
      {{"--memory", "12X", "a"}, "option --memory needs a size", false},
      {{"--memory", "0", "a"}, "option --memory needs a size", false},
      {{"--memory", "0K", "a"}, "option --memory needs a size", false},
      {{"--memory=", "a"}, "option --memory needs a size", false},
      {{"--memory", "K", "a"}, "option --memory needs a size", false},
      {{"--memory", "-1K", "a"}, "option --memory needs a size", false},
      {{"--memory", "1.5G", "a"}, "option --memory needs a size", false},
      {{"--memory", "18446744073709551616", "a"}, "option --memory needs a size", false},
      {{"--memory", "17179869184G", "a"}, "option --memory needs a size", false},
      {{"--progress", "fancy", "a"}, "option --progress needs auto, plain or bar", false},
      {{"pack", "-l", "9", "a.wav"},
       "option -l/--level needs a level from -1 to 5, not \"9\"",
       true},
      {{"pack", "-l", "-2", "a.wav"}, "option -l/--level needs", false},
      {{"pack", "-l", "2x", "a.wav"}, "option -l/--level needs", false},
      {{"pack", "--block-frames", "0", "a.wav"}, "option --block-frames needs", false},
      {{"pack", "--block-frames", "1048577", "a.wav"}, "option --block-frames needs", false},
      {{"pack", "--effort", "10", "a.wav"}, "option --effort needs", false},
      {{"pack", "--like=", "d"}, "option --like needs a file", true},
      // A mistyped verb that names no file is no INPUT.
      {{"conver", "x.nwa"}, "unknown verb conver; did you mean convert?", true},
      {{"pakc", "a.wav"}, "unknown verb pakc; did you mean pack?", true},
      {{"tset", "-r", "d"}, "unknown verb tset; did you mean test?", true},
      {{"ifno", "a"}, "unknown verb ifno; did you mean info?", true},
      // The INPUT - is named as such, not as the -c it was not given.
      {{"-", "--json"},
       "the INPUT - writes to standard output; it cannot be used with --json",
       true},
      {{"-n", "-"},
       "the INPUT - writes to standard output; it cannot be used with -n/--no-clobber",
       true},
      // Options of another verb.
      {{"-l", "3", "a"}, "option -l/--level does not apply to convert (only to pack)", true},
      {{"info", "-c", "a"}, "option -c/--stdout does not apply to info (only to convert)", true},
      {{"info", "-o", "x", "a"}, "does not apply to info", false},
      {{"pack", "-r", "d"}, "does not apply to pack", false},
      {{"info", "--memory", "1M", "a"}, "does not apply to info", false},
      // Combinations that can never work.
      {{}, "no INPUT given", true},
      {{"info"}, "no INPUT given", true},
      {{"--"}, "no INPUT given", true},
      {{"-c", "a", "b"}, "-c/--stdout writes one output: give one INPUT", true},
      {{"-c", "-o", "x", "a"}, "-c/--stdout and -o/--output cannot be used together", true},
      {{"-c", "-r", "a"}, "-c/--stdout and -r/--recursive cannot be used together", true},
      {{"-c", "--json", "a"}, "-c/--stdout and --json", false},
      {{"-c", "-n", "a"}, "-c/--stdout and -n/--no-clobber", false},
      {{"-", "a"}, "the INPUT - (standard input) cannot be given with other INPUTs", true},
      {{"a", "-"}, "cannot be given with other INPUTs", false},
      {{"-", "-o", "x"}, "cannot be used with -o/--output", false},
      {{"info", "-r", "-"}, "cannot be used with -r/--recursive", false},
      {{"pack", "-"}, "pack reads files, not standard input", false},
      {{"pack", "--like", "x.nwk", "-l", "2", "d"}, "leave out -l/--level", false},
      {{"pack", "--like", "x.nwk", "--no-run-length", "d"}, "leave out --no-run-length", false},
      {{"pack", "--block-frames", "5", "--like", "x.nwk", "d"}, "leave out --block-frames", false},
  };
  for (const auto& c : cases) {
    const ParseResult r = Parse(c.args);
    SCOPED_TRACE(Joined(c.args));
    // If a line is accepted by mistake, the failure shows what the parser made of it.
    ASSERT_EQ(r.status, ParseStatus::kUsageError) << Describe(r.options);
    // Besides the text, the loop further down looks at the message byte by byte. Its cast to
    // unsigned char matters where char is signed: a byte from 0x80 up would otherwise be negative
    // and fail the comparison. The row with an escape character passes because the message spells
    // it as the four characters \x1b.
    if (c.whole) {
      EXPECT_EQ(r.error, c.message);
    } else {
      EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
    }
    // One line, and nothing a terminal would act on.
    for (char ch : r.error) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << r.error;
  }
}

TEST(ParseOptions, StartsAfreshAfterAParseThatStoppedInsideABundle) {
  // getopt_long keeps its place in a bundle between calls; a parse must not inherit it.
  EXPECT_EQ(Parse({"-xqv", "a"}).status, ParseStatus::kUsageError);
  // The x is refused with q and v still unread behind it. This line has a bundle of its own, so
  // its result must come from "-v" and "b" alone.
  ParseResult r = Parse({"-v", "b"});
  ASSERT_EQ(r.status, ParseStatus::kOk) << r.error;
  EXPECT_EQ(Describe(r.options), "convert in=b v");
  // The other way to stop: j is the last letter and finds no value, so the parse fails at the end
  // of the bundle. The next line must then read its own "-j" with the value 2.
  EXPECT_EQ(Parse({"-qj"}).status, ParseStatus::kUsageError);
  r = Parse({"-j", "2", "c"});
  ASSERT_EQ(r.status, ParseStatus::kOk) << r.error;
  EXPECT_EQ(Describe(r.options), "convert in=c j=2");
}

TEST(ParseOptions, AnEmptyArgumentVectorIsAMissingInput) {
  // execve may start a program with no arguments at all, not even its name.
  const char* const none[] = {nullptr};
  // With a count of 0 there is no name to skip, and the one entry is a null pointer that must not
  // be read as text. The result is the same as for a line with just the program name.
  const ParseResult r = ParseOptions(0, none);
  EXPECT_EQ(r.status, ParseStatus::kUsageError);
  EXPECT_EQ(r.error, "no INPUT given");
}

#ifndef _WIN32
TEST(ParseOptions, OptionsAfterInputsCountAlsoUnderPosixlyCorrect) {
  // With this variable set, getopt_long by itself stops at the first argument that is no option,
  // and "-q" after "a" would become an INPUT. The parser has to find it all the same, while "-v"
  // after "--" stays a name.
  setenv("POSIXLY_CORRECT", "1", 1);
  const ParseResult r = Parse({"a", "-q", "b", "--", "-v"});
  // Cleared before the first ASSERT, which leaves the function when it fails; the variable would
  // otherwise still be set for the tests that follow in this process.
  unsetenv("POSIXLY_CORRECT");
  ASSERT_EQ(r.status, ParseStatus::kOk) << r.error;
  EXPECT_EQ(Describe(r.options), "convert in=a,b,-v q");
}
#endif

}  // namespace
}  // namespace quenby::cli
