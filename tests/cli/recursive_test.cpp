// quenby -r as typed on a game's sound tree: the real program on real folders, its outputs read
// back with soxi and ogginfo.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/path.h"
#include "tests/cli/process.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/nwa_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

namespace fs = std::filesystem;

ProcessResult Quenby(std::vector<std::string> args, const std::string& cwd,
                     const std::string& timeout = "") {
  args.insert(args.begin(), QUENBY_CLI_PATH);
  // A walk that followed a link loop would never end: the timeout makes that a failure.
  if (!timeout.empty()) args.insert(args.begin(), {"timeout", timeout});
  ProcessOptions options;
  options.cwd = cwd;
  return RunProcess(args, options);
}

// Lines of stderr that are neither plain progress lines nor the summary: the -v output names
// and the messages.
std::vector<std::string> Named(const std::string& err) {
  std::vector<std::string> names;
  for (const std::string& line : Lines(err)) {
    if (line.starts_with("[") || line.starts_with("converted ")) continue;
    names.push_back(line);
  }
  return names;
}

long SoxiFrames(const std::string& path) {
  ProcessResult r = RunProcess({"soxi", "-s", path});
  EXPECT_EQ(r.exitCode, 0) << path << ": " << r.err;
  return std::strtol(r.out.c_str(), nullptr, 10);
}

class Recursive : public ::testing::Test {
 protected:
  const PcmFormat m_mono{1, 16, 22050};
  Bytes Nwa(int32_t frames) {
    return EncodeStream(MakeMusic(m_mono, frames), OptionsFor(m_mono, 2));
  }
  void Put(const std::string& relative, const Bytes& bytes) {
    fs::create_directories(fs::path(m_tmp / relative).parent_path());
    ASSERT_TRUE(WriteFileBytes(m_tmp / relative, bytes));
  }
  // voice/ with files at three depths, a Japanese folder and file name, an archive of each
  // kind, a file of no sound kind and a folder without sound files.
  void MakeGameTree() {
    Put("voice/b.nwa", Nwa(100));
    Put("voice/a.nwa", Nwa(200));
    Put("voice/ch01/x.nwa", Nwa(300));
    Put("voice/ch01/deep/er/y.nwk", BuildArchive(kNwkRecord, {Nwa(10), Nwa(20)}));
    Put("voice/ch-1/z.nwa", Nwa(400));
    Put("voice/\xe9\x9f\xb3\xe5\xa3\xb0/\xe5\xa3\xb0.nwa", Nwa(500));  // 音声/声.nwa
    Put("voice/ch01/notes.txt", {1, 2});
    fs::create_directories(m_tmp / "voice/empty");
    Put("voice/bgm/o.ovk", BuildArchive(kOvkRecord, {{'O', 'g', 'g', 'S'}}));
  }
  TempDir m_tmp;
};

TEST_F(Recursive, OutputsMirrorTheTreeInByteOrderOfThePaths) {
  MakeGameTree();
  const ProcessResult r = Quenby({"-r", "-v", "-j", "4", "-o", "out", "voice"}, m_tmp.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // -v names each output as it is written, in the order of the paths below voice/ ("-" before
  // "/" before letters; bytes of UTF-8 above ASCII last), whatever -j does.
  EXPECT_EQ(Named(r.err), (std::vector<std::string>{
                              "out/a.wav",
                              "out/b.wav",
                              "out/bgm/o/o_000.ogg",
                              "out/ch-1/z.wav",
                              "out/ch01/deep/er/y/y_000.wav",
                              "out/ch01/deep/er/y/y_001.wav",
                              "out/ch01/x.wav",
                              "out/\xe9\x9f\xb3\xe5\xa3\xb0/\xe5\xa3\xb0.wav",
                          }))
      << r.err;
  // Only folders that get outputs are made.
  EXPECT_EQ(RelativePaths(m_tmp / "out"), (std::vector<std::string>{
                                              "a.wav",
                                              "b.wav",
                                              "bgm",
                                              "bgm/o",
                                              "bgm/o/o_000.ogg",
                                              "ch-1",
                                              "ch-1/z.wav",
                                              "ch01",
                                              "ch01/deep",
                                              "ch01/deep/er",
                                              "ch01/deep/er/y",
                                              "ch01/deep/er/y/y_000.wav",
                                              "ch01/deep/er/y/y_001.wav",
                                              "ch01/x.wav",
                                              "\xe9\x9f\xb3\xe5\xa3\xb0",
                                              "\xe9\x9f\xb3\xe5\xa3\xb0/\xe5\xa3\xb0.wav",
                                          }));
  EXPECT_EQ(SoxiFrames(m_tmp / "out/ch01/x.wav"), 300);
  EXPECT_EQ(SoxiFrames(m_tmp / "out/\xe9\x9f\xb3\xe5\xa3\xb0/\xe5\xa3\xb0.wav"), 500);
  EXPECT_EQ(SoxiFrames(m_tmp / "out/ch01/deep/er/y/y_001.wav"), 20);
  // The summary counts the whole tree.
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("converted 7 inputs (2 archives, 3 entries")) << r.err;
}

TEST_F(Recursive, WithoutAnOutputFolderEachGoesBesideItsInputAndWithoutRSubfoldersAreLeft) {
  MakeGameTree();
  ProcessResult r = Quenby({"-q", "voice"}, m_tmp.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(m_tmp / "voice/a.wav"));
  EXPECT_FALSE(fs::exists(m_tmp / "voice/ch01/x.wav")) << "a folder without -r is its own files";
  r = Quenby({"-q", "--recursive", "voice"}, m_tmp.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(SoxiFrames(m_tmp / "voice/ch01/x.wav"), 300);
  EXPECT_TRUE(fs::exists(m_tmp / "voice/ch01/deep/er/y/y_001.wav"));
  EXPECT_TRUE(fs::exists(m_tmp / "voice/bgm/o/o_000.ogg"));
  EXPECT_TRUE(fs::exists(m_tmp / "voice/\xe9\x9f\xb3\xe5\xa3\xb0/\xe5\xa3\xb0.wav"));
  // A folder with no sound file anywhere below it is mentioned, and is no failure.
  fs::create_directories(m_tmp / "none/sub");
  r = Quenby({"-r", "none"}, m_tmp.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("none: no .nwa, .nwk or .ovk files in or below this folder"),
            std::string::npos)
      << r.err;
}

TEST_F(Recursive, LinksToFoldersAreNotFollowedSoALoopEnds) {
  Put("tree/a.nwa", Nwa(100));
  Put("tree/sub/b.nwa", Nwa(200));
  Put("elsewhere/c.nwa", Nwa(300));
  Put("elsewhere/d.nwa", Nwa(400));
  fs::create_directory_symlink("..", m_tmp / "tree/sub/up");              // a loop back to tree/
  fs::create_directory_symlink(".", m_tmp / "tree/self");                 // a loop onto itself
  fs::create_directory_symlink("../elsewhere", m_tmp / "tree/x");         // a folder outside
  fs::create_symlink("../../elsewhere/d.nwa", m_tmp / "tree/sub/d.nwa");  // a file outside
  fs::create_symlink("nothing.nwa", m_tmp / "tree/dangling.nwa");

  const ProcessResult r = Quenby({"-r", "-q", "-o", "out", "tree"}, m_tmp.path(), "60");
  ASSERT_NE(r.exitCode, 124) << "the walk did not end";
  // A link to a file is taken as the file; a dangling one named like a sound file fails with
  // its reason, as it does when named directly.
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Named(r.err), (std::vector<std::string>{
                              "quenby: tree/dangling.nwa: cannot open: No such file or directory",
                          }));
  EXPECT_EQ(RelativePaths(m_tmp / "out"),
            (std::vector<std::string>{"a.wav", "sub", "sub/b.wav", "sub/d.wav"}));
  EXPECT_EQ(SoxiFrames(m_tmp / "out/sub/d.wav"), 400);
}

TEST_F(Recursive, PathsOfSeveralHundredBytes) {
  // Three levels of 100-byte names: inputs of about 330 bytes, outputs as long.
  std::string relative = "long";
  for (char c : {'a', 'b', 'c'}) relative += "/" + std::string(100, c);
  const std::string input = relative + "/" + std::string(20, 'n') + ".nwa";
  Put(input, Nwa(100));
  ASSERT_GT((m_tmp / input).size(), 300u);
  const ProcessResult r = Quenby({"-r", "-q", "-o", m_tmp / "out", m_tmp / "long"}, m_tmp.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string wav = relative.substr(5) + "/" + std::string(20, 'n') + ".wav";
  EXPECT_EQ(SoxiFrames(m_tmp / "out" + "/" + wav), 100);
}

TEST_F(Recursive, AFolderThatCannotBeReadIsNamedAndFailsTheRun) {
  Put("tree/a.nwa", Nwa(100));
  Put("tree/locked/b.nwa", Nwa(100));
  std::vector<std::string> args = {QUENBY_CLI_PATH, "-r", "-o", "out", "tree"};
  if (::geteuid() == 0) {
    // Root reads every folder: the run goes as nobody, who may work in the test's folder.
    if (RunProcess({"setpriv", "--version"}).exitCode != 0) GTEST_SKIP() << "no setpriv";
    for (const char* folder : {"", "/tree"}) fs::permissions(m_tmp.path() + folder, fs::perms::all);
    args.insert(args.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  ASSERT_EQ(::chmod((m_tmp / "tree/locked").c_str(), 0), 0);
  ProcessOptions options;
  options.cwd = m_tmp.path();
  const ProcessResult r = RunProcess(args, options);
  ::chmod((m_tmp / "tree/locked").c_str(), 0755);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("quenby: tree/locked: cannot read this folder: Permission denied\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(Lines(r.err).back().ends_with("; 1 failed")) << r.err;
  EXPECT_TRUE(fs::exists(m_tmp / "out/a.wav"));
}

// Under -r every entry named like a sound file that is no plain file is listed and fails with
// the system's reason, as when named directly; a folder holding only such entries is not "a
// folder without sound files".
TEST_F(Recursive, EntriesThatAreNoPlainFilesFailWithTheirReason) {
  Put("tree/a.nwa", Nwa(100));
  ASSERT_EQ(::mkfifo((m_tmp / "tree/fifo.nwa").c_str(), 0644), 0);
  fs::create_symlink("nothing.nwa", m_tmp / "tree/dangling.nwk");
  fs::create_symlink("loop2.nwa", m_tmp / "tree/loop1.nwa");
  fs::create_symlink("loop1.nwa", m_tmp / "tree/loop2.nwa");
  fs::create_directories(m_tmp / "only");
  ASSERT_EQ(::mkfifo((m_tmp / "only/fifo.ovk").c_str(), 0644), 0);

  const ProcessResult r =
      Quenby({"-r", "--json", "-j", "2", "-o", "out", "tree", "only"}, m_tmp.path(), "60");
  ASSERT_NE(r.exitCode, 124) << "a FIFO was waited on";
  EXPECT_EQ(r.exitCode, 1);
  const struct {
    const char* input;
    const char* result;
    const char* message;  // the end of the reason's message
  } expected[] = {
      {"tree/a.nwa", "converted", nullptr},
      {"tree/dangling.nwk", "failed", ": No such file or directory"},
      {"tree/fifo.nwa", "failed", ": not a regular file"},
      {"tree/loop1.nwa", "failed", ": Too many levels of symbolic links"},
      {"tree/loop2.nwa", "failed", ": Too many levels of symbolic links"},
      {"only/fifo.ovk", "failed", ": not a regular file"},
  };
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), std::size(expected)) << r.out;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_NE(lines[i].find(std::string("{\"input\":\"") + expected[i].input + "\""),
              std::string::npos);
    EXPECT_NE(lines[i].find(std::string("\"result\":\"") + expected[i].result + "\""),
              std::string::npos);
    if (expected[i].message) {
      EXPECT_NE(lines[i].find(std::string(expected[i].message) + "\"}}"), std::string::npos);
    }
  }
  EXPECT_EQ(r.err.find("no .nwa, .nwk or .ovk files"), std::string::npos) << r.err;

  // Named directly, a loop of links says so too, not "no such file".
  const ProcessResult loop = Quenby({"-q", "tree/loop1.nwa"}, m_tmp.path());
  EXPECT_EQ(loop.exitCode, 1);
  EXPECT_EQ(Lines(loop.err)[0], "quenby: tree/loop1.nwa: Too many levels of symbolic links");
  // info and test take -r as convert does, with the same reasons.
  for (const char* verb : {"info", "test"}) {
    const ProcessResult read = Quenby({verb, "-r", "--json", "tree"}, m_tmp.path(), "60");
    SCOPED_TRACE(verb);
    EXPECT_EQ(read.exitCode, 1);
    ASSERT_EQ(Lines(read.out).size(), 5u) << read.out << read.err;
    EXPECT_NE(Lines(read.out)[2].find("not a regular file"), std::string::npos) << read.out;
    EXPECT_NE(Lines(read.out)[3].find("Too many levels of symbolic links"), std::string::npos);
  }
}

}  // namespace
}  // namespace quenby::test
