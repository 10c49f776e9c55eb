// The bash completion as bash runs it: the completion file sourced, its function called with
// COMP_WORDS and COMP_CWORD set as bash sets them, COMPREPLY read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/option_table.h"
#include "tests/cli/process.h"
#include "tests/support/temp_dir.h"

namespace quenby::cli {
namespace {

using test::ProcessOptions;
using test::ProcessResult;
using test::RunProcess;
using test::TempDir;
using test::WriteFileBytes;

// Checks the bash completion against fixed replies and against the program's own option table.
// Complete starts a fresh bash for each command line, so no state passes from one case to the
// next, and returns the offers sorted. Tests put their expected lists through Sorted, which makes
// the comparison independent of order but still exact: a missing, extra or doubled offer fails.
const std::string kCompletion = QUENBY_SOURCE_DIR "/cli/completion/quenby.bash";

// COMPREPLY, sorted, for the command line `words` with the cursor in its last word.
std::vector<std::string> Complete(const std::string& folder,
                                  const std::vector<std::string>& words) {
  // $0 is the completion file, the other arguments the words.
  const char* const script =
      "source \"$0\" || exit 3; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _quenby; "
      "for w in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$w\"; done";
  std::vector<std::string> argv = {"bash", "--norc", "--noprofile", "-c", script, kCompletion};
  // With bash -c, the first argument after the script becomes $0 and the rest "$@". For {"quenby",
  // "pack", ""}, $# is 3 and COMP_CWORD is 2, the empty word under the cursor.
  argv.insert(argv.end(), words.begin(), words.end());
  ProcessOptions options;
  // File offers are looked up relative to the working directory, so it must be the folder holding
  // the test's files.
  options.cwd = folder;
  const ProcessResult r = RunProcess(argv, options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The script's exit code is that of its closing loop, so an error inside _quenby shows up only
  // here, on stderr.
  EXPECT_EQ(r.err, "");
  std::vector<std::string> reply;
  size_t start = 0;
  // Each offer ends in a newline, so names with spaces stay whole and an empty COMPREPLY gives an
  // empty vector.
  for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
    reply.push_back(r.out.substr(start, end - start));
  }
  std::sort(reply.begin(), reply.end());
  return reply;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(BashCompletion, IsRegisteredForQuenby) {
  const ProcessResult r = RunProcess(
      {"bash", "--norc", "--noprofile", "-c", "source \"$0\" && complete -p quenby", kCompletion});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "complete -F _quenby quenby\n");
}

TEST(BashCompletion, CompletesVerbsValuesAndFilesByExtension) {
  TempDir tmp;
  for (const char* name :
       {"a.nwa", "B.NWK", "c.ovk", "d.wav", "e.ogg", "notes.txt", "with space.nwa"}) {
    // Only names matter to these cases; the single byte is no valid sound file.
    ASSERT_TRUE(WriteFileBytes(tmp / name, {1}));
  }
  ASSERT_TRUE(std::filesystem::create_directory(tmp / "sub"));
  // Folders are offered along with matching files, since an input may lie deeper.
  const std::vector<std::string> sounds = {"B.NWK", "a.nwa", "c.ovk", "sub", "with space.nwa"};
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> reply;
  } cases[] = {
      {{"quenby", ""},
       {"B.NWK", "a.nwa", "c.ovk", "convert", "info", "pack", "sub", "test", "with space.nwa"}},
      {{"quenby", "i"}, {"info"}},
      {{"quenby", "a.nwa", "i"}, {}},  // a verb only in first place
      {{"quenby", "info", ""}, sounds},
      {{"quenby", "-q", "w"}, {"with space.nwa"}},
      {{"quenby", "pack", ""}, {"d.wav", "sub"}},
      {{"quenby", "-o", ""}, {"sub"}},
      {{"quenby", "pack", "-o", ""}, {"B.NWK", "c.ovk", "sub"}},
      {{"quenby", "pack", "--like", ""}, sounds},
      {{"quenby", "--progress", ""}, {"auto", "bar", "plain"}},
      {{"quenby", "--progress", "=", "p"}, {"plain"}},  // bash splits --progress=p at "="
      {{"quenby", "pack", "-l", ""}, {"-1", "0", "1", "2", "3", "4", "5"}},
      {{"quenby", "-j", ""}, {}},
      {{"quenby", "--no"}, {"--no-clobber"}},
      {{"quenby", "pack", "--no"}, {"--no-clobber", "--no-run-length"}},
      {{"quenby", "--", ""}, sounds},  // after "--" only INPUTs
      {{"quenby", "--", "-"}, {}},
  };
  for (const auto& c : cases) {
    std::string line;
    // Brackets keep an empty last word visible in a failure: [quenby][].
    for (const std::string& w : c.words) line += "[" + w + "]";
    SCOPED_TRACE(line);
    EXPECT_EQ(Complete(tmp.path(), c.words), Sorted(c.reply));
  }
}

TEST(BashCompletion, OffersEachVerbExactlyTheOptionsOfTheTable) {
  TempDir tmp;
  for (const VerbSpec& verb : VerbTable()) {
    std::vector<std::string> expected;
    for (const OptionSpec& option : OptionTable()) {
      // `verbs` is a bit mask, so one option can belong to several verbs.
      if (!(option.verbs & VerbBit(verb.verb))) continue;
      expected.push_back(std::string("--") + option.longName);
      // A shortName of 0 marks an option with only a long form.
      if (option.shortName != 0) expected.push_back(std::string("-") + option.shortName);
    }
    SCOPED_TRACE(verb.name);
    EXPECT_EQ(Complete(tmp.path(), {"quenby", verb.name, "-"}), Sorted(expected));
    // With no verb typed, the offers must equal those of convert.
    if (verb.verb == Verb::kConvert) {
      EXPECT_EQ(Complete(tmp.path(), {"quenby", "-"}), Sorted(expected));
    }
  }
}

}  // namespace
}  // namespace quenby::cli
