// quenby as typed: the real program run on real files, for the parts of its command line that
// the parser decides (exit 2 and nothing written on a usage error; bundles, permutation, "--",
// verbs only in first place; the help).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/help_text.h"
#include "tests/cli/process.h"
#include "tests/support/nwa_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::cli {
namespace {

using namespace quenby::test;
namespace fs = std::filesystem;

// Runs the built program in `cwd`, so tests can give relative names such as "a.nwa" and "out1" and
// get them back unchanged in messages. `args` is a copy, so putting the program's path in front as
// argv[0] leaves the caller's case table as it was.
ProcessResult Quenby(std::vector<std::string> args, const std::string& cwd) {
  args.insert(args.begin(), QUENBY_CLI_PATH);
  ProcessOptions options;
  options.cwd = cwd;
  return RunProcess(args, options);
}

// googletest builds a new fixture for each test, so the tests share no files. Cases inside one
// test do share the folder and have to allow for what earlier cases left there.
class QuenbyAsTyped : public ::testing::Test {
 protected:
  void SetUp() override {
    const PcmFormat mono{1, 16, 22050};
    // The name with a leading dash can only be given as an INPUT behind "--". 2205 frames at 22050
    // Hz are 0.1 s of sound, which keeps the many runs short.
    for (const char* name : {"a.nwa", "b.nwa", "-dash.nwa"}) {
      ASSERT_TRUE(WriteNwaFile(m_tmp / name, MakeMusic(mono, 2205), OptionsFor(mono, 2)));
    }
  }
  TempDir m_tmp;
};

TEST_F(QuenbyAsTyped, UsageErrorsExitTwoNameTheFaultAndWriteNothing) {
  // With no verb the arguments are read as for convert, which is why "-l 3" without one is refused
  // as not applying to convert. a.wav does not exist, yet the bad level is what gets reported.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--outptu", "out", "a.nwa"}, "unknown option --outptu; did you mean --output?"},
      {{"-o", "out", "-x", "a.nwa"}, "unknown option -x"},
      {{"-o", "out", "-j", "0", "a.nwa"},
       "option -j/--jobs needs a number from 1 to 1024, not \"0\""},
      {{"-j", "abc", "-o", "out", "a.nwa"},
       "option -j/--jobs needs a number from 1 to 1024, not \"abc\""},
      {{"-o", "out", "--memory", "12X", "a.nwa"},
       "option --memory needs a size above 0, in bytes or with K, M or G (256M), not \"12X\""},
      {{"pack", "-l", "9", "-o", "out", "a.wav"},
       "option -l/--level needs a level from -1 to 5, not \"9\""},
      {{"-o", "out", "-l", "3", "a.nwa"},
       "option -l/--level does not apply to convert (only to pack)"},
      {{"info", "-o", "out", "a.nwa"},
       "option -o/--output does not apply to info (only to convert, pack)"},
      {{"-c", "a.nwa", "b.nwa"}, "-c/--stdout writes one output: give one INPUT"},
      {{"-c", "-o", "out", "a.nwa"}, "-c/--stdout and -o/--output cannot be used together"},
      {{"-", "a.nwa"}, "the INPUT - (standard input) cannot be given with other INPUTs"},
      {{"-o", "out"}, "no INPUT given"},
      // A mistyped verb is not taken for an INPUT (a.nwa would be converted, then "conver"
      // missing), and the INPUT - is named in place of the -c that was not given.
      {{"conver", "-o", "out", "a.nwa"}, "unknown verb conver; did you mean convert?"},
      {{"pakc", "-o", "out", "a.nwa"}, "unknown verb pakc; did you mean pack?"},
      {{"-", "--json"}, "the INPUT - writes to standard output; it cannot be used with --json"},
      {{"-n", "-"},
       "the INPUT - writes to standard output; it cannot be used with -n/--no-clobber"},
  };
  // One listing serves all cases, since none may create anything. A file left by one case would
  // also fail those after it.
  const std::vector<std::string> before = RelativePaths(m_tmp.path());
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const ProcessResult r = Quenby(c.args, m_tmp.path());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    // The whole of stderr is compared, so a second message or a progress line would fail the case
    // too.
    EXPECT_EQ(r.err, "quenby: " + std::string(c.message) + "\n" + kUsageLine);
    EXPECT_EQ(RelativePaths(m_tmp.path()), before);
  }
}

TEST_F(QuenbyAsTyped, OptionsBundledPermutedOrAfterDoubleDash) {
  // In "-qj2" the 2 is the value of -j, and in "-qo" the -o takes the next argument, "out2".
  // "--out=" is accepted as a shortened --output. Each case needs a folder name of its own: files
  // already there would not count as new.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> made;  // new files and folders
  } cases[] = {
      {{"-qj2", "-oout1", "a.nwa"}, {"out1", "out1/a.wav"}},
      {{"a.nwa", "-qo", "out2", "b.nwa"}, {"out2", "out2/a.wav", "out2/b.wav"}},
      {{"--quiet", "--out=out3", "--jobs=1", "a.nwa"}, {"out3", "out3/a.wav"}},
      {{"convert", "-q", "--output", "out4", "--", "-dash.nwa"}, {"out4", "out4/-dash.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    // Taken afresh for each case because the outputs of earlier ones stay in the folder.
    const std::vector<std::string> before = RelativePaths(m_tmp.path());
    const ProcessResult r = Quenby(c.args, m_tmp.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    std::vector<std::string> made;
    for (const std::string& name : RelativePaths(m_tmp.path())) {
      // The binary search relies on RelativePaths giving its names in sorted order; `made` keeps
      // that order, so the expected lists name a folder before its files.
      if (!std::binary_search(before.begin(), before.end(), name)) made.push_back(name);
    }
    EXPECT_EQ(made, c.made);
  }
  // A verb counts only in first place: here "convert" is an INPUT, which does not exist.
  const ProcessResult r = Quenby({"-q", "convert"}, m_tmp.path());
  // A missing input exits with 1, not 2. Had "convert" been read as the verb, the run would have
  // ended as a usage error for having no INPUT.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "quenby: convert: no such file or folder\n");
  // A folder named like a mistyped verb is an INPUT as ever.
  fs::create_directory(m_tmp / "conver");
  fs::copy_file(m_tmp / "a.nwa", m_tmp / "conver/a.nwa");
  const ProcessResult folder = Quenby({"conver", "-q", "-o", "out5"}, m_tmp.path());
  EXPECT_EQ(folder.exitCode, 0) << folder.err;
  // The file lands directly in out5, with no "conver" level between.
  EXPECT_TRUE(fs::exists(m_tmp / "out5/a.wav"));
}

TEST_F(QuenbyAsTyped, HelpOfTheProgramAndOfEachVerb) {
  const ProcessResult all = Quenby({"-h"}, m_tmp.path());
  EXPECT_EQ(all.exitCode, 0);
  EXPECT_EQ(all.out, HelpText());
  EXPECT_EQ(all.err, "");
  for (const char* verb : {"convert", "info", "test", "pack"}) {
    const ProcessResult r = Quenby({verb, "--help"}, m_tmp.path());
    SCOPED_TRACE(verb);
    EXPECT_EQ(r.exitCode, 0);
    // The result of FindVerb is used unchecked, so the list above may hold only names it knows.
    EXPECT_EQ(r.out, HelpText(FindVerb(verb)->verb));
  }
  const ProcessResult pack = Quenby({"pack", "--help"}, m_tmp.path());
  // The comparisons above use the program's own help text and would pass whatever it said; these
  // two look for literal options, one that pack has and one that it must not show.
  EXPECT_NE(pack.out.find("--level N"), std::string::npos);
  EXPECT_EQ(pack.out.find("--recursive"), std::string::npos);
  const ProcessResult version = Quenby({"-V"}, m_tmp.path());
  EXPECT_EQ(version.out, "quenby " QUENBY_PROJECT_VERSION "\n");
}

}  // namespace
}  // namespace quenby::cli
