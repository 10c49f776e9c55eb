// `cmake --install` of this build into a fresh prefix gives what a user's tools look for: the
// program in bin, a man page that man finds there, the bash completion under its command's name.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/cli/process.h"
#include "tests/support/temp_dir.h"

namespace quenby::cli {
namespace {

using test::ProcessResult;
using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;

TEST(Install, PutsTheProgramTheManPageAndTheCompletionBelowThePrefix) {
  TempDir prefix;
  const ProcessResult install =
      RunProcess({QUENBY_CMAKE_COMMAND, "--install", QUENBY_BINARY_DIR, "--prefix", prefix.path()});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

  namespace fs = std::filesystem;
  const std::string program = prefix / "bin/quenby";
  const std::string manPage = prefix / "share/man/man1/quenby.1";
  const std::string completion = prefix / "share/bash-completion/completions/quenby";
  for (const std::string& file : {program, manPage, completion}) {
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  }
  EXPECT_FALSE(fs::exists(prefix / "quenby"));  // the prefix itself holds only folders
  EXPECT_EQ(ReadFileBytes(manPage), ReadFileBytes(QUENBY_SOURCE_DIR "/docs/quenby.1"));
  EXPECT_EQ(ReadFileBytes(completion),
            ReadFileBytes(QUENBY_SOURCE_DIR "/cli/completion/quenby.bash"));

  const ProcessResult version = RunProcess({program, "--version"});
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out, "quenby " QUENBY_PROJECT_VERSION "\n");

  // man finds the page by name below the prefix's share/man.
  const ProcessResult man = RunProcess({"man", "-M", prefix / "share/man", "-w", "quenby"});
  EXPECT_EQ(man.exitCode, 0) << man.err;
  EXPECT_EQ(man.out, manPage + "\n");
  // The installed completion registers itself when bash-completion sources it.
  const ProcessResult bash = RunProcess(
      {"bash", "--norc", "--noprofile", "-c", "source \"$0\" && complete -p quenby", completion});
  EXPECT_EQ(bash.out, "complete -F _quenby quenby\n") << bash.err;
}

}  // namespace
}  // namespace quenby::cli
