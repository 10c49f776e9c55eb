// What the real quenby binary says while it packs, as a user sees it in a pipe and on a
// terminal: the display, the failures, the closing list and the summary as convert gives them,
// -o's folders made before anything is encoded, and outputs told apart as the file system tells
// them apart.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/process.h"
#include "tests/pack/pack_fixtures.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

namespace fs = std::filesystem;

ProcessOptions In(const std::string& folder) {
  ProcessOptions options;
  options.cwd = folder;
  return options;
}

ProcessResult Quenby(std::vector<std::string> args, const std::string& cwd) {
  args.insert(args.begin(), QUENBY_CLI_PATH);
  return RunProcess(args, In(cwd));
}

const PcmFormat kMono{1, 16, 22050};

void WriteWav(const std::string& path, uint32_t seed, int32_t frames = 2000) {
  ASSERT_TRUE(WriteFileBytes(path, WavOf(kMono, MakeMusic(kMono, frames, seed))));
}

// A folder as `convert` makes of an archive: STEM_000.wav, ...
void WriteVoiceFolder(const std::string& folder, int entries) {
  ASSERT_TRUE(fs::create_directories(folder));
  const std::string stem = fs::path(folder).filename().string();
  for (int i = 0; i < entries; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%03d.wav", stem.c_str(), i);
    WriteWav(folder + "/" + name, static_cast<uint32_t>(i + 1));
  }
}

std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The bar lines drawn in raw terminal output, in order.
std::vector<std::string> Bars(const std::string& raw) {
  std::vector<std::string> bars;
  for (size_t at = raw.find("\r["); at != std::string::npos; at = raw.find("\r[", at + 1)) {
    const size_t end = raw.find("\x1b[K", at);
    if (end == std::string::npos) break;
    bars.push_back(raw.substr(at + 1, end - at - 1));
  }
  return bars;
}

TEST(PackReport, WavFilesAreReportedAsConvertReportsItsInputs) {
  TempDir tmp;
  WriteWav(tmp / "a.wav", 1);
  WriteWav(tmp / "b.wav", 2);
  ASSERT_TRUE(WriteFileBytes(tmp / "deep.wav",
                             RiffWave({{"fmt ", FmtBody(1, 24, 44100)}, {"data", Bytes(30, 0)}})));
  ASSERT_TRUE(fs::create_directory(tmp / "x"));
  WriteWav(tmp / "x/b.wav", 3);
  // A missing INPUT, a WAV pack refuses, an input whose output an earlier one has (in one
  // folder: refused by the plan), all in list order.
  ProcessResult r = Quenby({"pack", "-v", "--progress", "plain", "-o", "out", "a.wav",
                            "missing.wav", "deep.wav", "b.wav", "x/b.wav"},
                           tmp.path());
  EXPECT_EQ(r.exitCode, 1);
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_EQ(lines.size(), 13u) << r.err;
  // -v names each output as soon as it is complete, its plain line behind it; the totals are
  // the plan's from the first line on: the existing inputs, the refused one among them.
  EXPECT_EQ(lines[0], "out/a.nwa");
  EXPECT_EQ(lines[1], "[1/4] a.wav");
  EXPECT_EQ(lines[2], "quenby: missing.wav: no such file or folder");
  EXPECT_EQ(lines[3], "[2/4] deep.wav: failed");
  EXPECT_TRUE(lines[4].starts_with("quenby: deep.wav: ")) << lines[4];
  EXPECT_EQ(lines[5], "out/b.nwa");
  EXPECT_EQ(lines[6], "[3/4] b.wav");
  EXPECT_EQ(lines[7], "[4/4] x/b.wav: failed");
  EXPECT_TRUE(lines[8].starts_with("quenby: x/b.wav: ")) << lines[8];
  EXPECT_NE(lines[8].find(" of b.wav"), std::string::npos) << "the earlier input is named";
  // The closing list, in the order of the command line, each led by its input; the summary.
  EXPECT_EQ(lines[9], "quenby: missing.wav: no such file or folder");
  EXPECT_EQ(lines[10], lines[4]);
  EXPECT_EQ(lines[11], lines[8]);
  EXPECT_TRUE(IsSummaryLine(lines[12])) << lines[12];
  EXPECT_TRUE(lines[12].starts_with("packed 2 inputs (")) << lines[12];
  EXPECT_TRUE(lines[12].ends_with("; 3 failed")) << lines[12];
  EXPECT_EQ(Files(tmp / "out"), (std::vector<std::string>{"a.nwa", "b.nwa"}));

  // -q: only the closing list and, as something failed, the summary.
  r = Quenby({"pack", "-q", "-o", "out2", "a.wav", "missing.wav", "deep.wav"}, tmp.path());
  EXPECT_EQ(r.exitCode, 1);
  const std::vector<std::string> quiet = Lines(r.err);
  ASSERT_EQ(quiet.size(), 3u) << r.err;
  EXPECT_EQ(quiet[0], lines[9]);
  EXPECT_EQ(quiet[1], lines[10]);
  EXPECT_TRUE(quiet[2].ends_with("; 2 failed")) << quiet[2];

  // A missing original, in the same words; nothing is made.
  r = Quenby({"pack", "--like", "gone.nwa", "-o", "out3", "a.wav"}, tmp.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Lines(r.err), std::vector<std::string>{"quenby: gone.nwa: no such file or folder"});
  EXPECT_FALSE(fs::exists(tmp / "out3"));

  // Only missing INPUTs: their lines, no summary.
  r = Quenby({"pack", "missing.wav"}, tmp.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Lines(r.err), (std::vector<std::string>{"quenby: missing.wav: no such file or folder",
                                                    "quenby: missing.wav: no such file or folder"}))
      << r.err;
}

TEST(PackReport, AFolderIsOneInputWhoseEntriesAreTheOutputs) {
  TempDir tmp;
  WriteVoiceFolder(tmp / "VOICE", 3);
  ProcessResult r =
      Quenby({"pack", "-v", "--progress", "plain", "VOICE", "-o", "V.nwk"}, tmp.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_EQ(lines.size(), 3u) << r.err;
  EXPECT_EQ(lines[0], "V.nwk");
  EXPECT_EQ(lines[1], "[1/1] VOICE: 3 entries");
  EXPECT_TRUE(lines[2].starts_with("packed 1 input (1 archive, 3 entries, ")) << lines[2];

  // -n with the archive there: skipped, as convert counts what it skips.
  r = Quenby({"pack", "-n", "--progress", "plain", "VOICE", "-o", "V.nwk"}, tmp.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
  EXPECT_TRUE(Lines(r.err)[0].ends_with("; 1 skipped")) << r.err;

  // A folder that fails: marked, its reason as it fails and in the closing list.
  ASSERT_TRUE(fs::remove(tmp / "VOICE/VOICE_001.wav"));
  r = Quenby({"pack", "--progress", "plain", "VOICE", "-o", "W.nwk"}, tmp.path());
  EXPECT_EQ(r.exitCode, 1);
  const std::vector<std::string> failed = Lines(r.err);
  ASSERT_EQ(failed.size(), 4u) << r.err;
  EXPECT_EQ(failed[0], "[1/1] VOICE: failed");
  EXPECT_TRUE(failed[1].starts_with("quenby: VOICE: ")) << failed[1];
  EXPECT_EQ(failed[2], failed[1]);
  EXPECT_TRUE(failed[3].ends_with("; 1 failed")) << failed[3];
  EXPECT_FALSE(fs::exists(tmp / "W.nwk"));
}

TEST(PackReport, TheBarOnATerminalCountsThePlannedTotals) {
  TempDir tmp;
  WriteVoiceFolder(tmp / "V", 6);
  WriteWav(tmp / "a.wav", 1, 20000);
  WriteWav(tmp / "b.wav", 2, 20000);
  WriteWav(tmp / "c.wav", 3, 20000);
  ProcessOptions terminal = In(tmp.path());
  terminal.environment = {"TERM=xterm"};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string files;    // the files part of every bar: "/N files"
    std::string outputs;  // the outputs part, when the outputs are not the files
    std::string shown;    // the input shown at the first bar
  };
  const std::vector<Case> cases = {
      {"WAV files", {"pack", "-j", "1", "a.wav", "b.wav", "c.wav"}, "/3 files", "", "a.wav"},
      {"a folder", {"pack", "-j", "1", "V", "-o", "V.nwk"}, "/1 files", "/6 outputs", "V"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), QUENBY_CLI_PATH);
    const ProcessResult r = RunOnTerminal(argv, terminal);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> bars = Bars(r.err);
    ASSERT_FALSE(bars.empty()) << r.err;
    EXPECT_TRUE(bars[0].starts_with("[--------------------]   0%  0" + c.files)) << bars[0];
    EXPECT_TRUE(bars[0].ends_with("  " + c.shown)) << bars[0];
    for (const std::string& bar : bars) {
      EXPECT_NE(bar.find(c.files), std::string::npos) << bar;
      if (!c.outputs.empty()) {
        EXPECT_NE(bar.find(c.outputs), std::string::npos) << bar;
      } else {
        EXPECT_EQ(bar.find(" outputs"), std::string::npos) << bar;
      }
    }
    // Erased at the end; the summary stands alone below.
    const size_t erased = r.err.rfind("\r\x1b[K\r");
    ASSERT_NE(erased, std::string::npos) << r.err;
    const std::vector<std::string> tail = Lines(r.err.substr(erased + 5));
    ASSERT_EQ(tail.size(), 1u) << r.err;
    EXPECT_TRUE(tail[0].starts_with("packed ")) << tail[0];
  }
}

TEST(PackReport, TheOutputsFolderIsMadeBeforeAnythingIsEncoded) {
  TempDir tmp;
  WriteVoiceFolder(tmp / "VOICE", 2);
  WriteWav(tmp / "a.wav", 1);
  ASSERT_TRUE(WriteFileBytes(tmp / "afile", {'x'}));
  // An archive's folder and the NWA files' folder, with every missing parent.
  ProcessResult r = Quenby({"pack", "-q", "VOICE", "-o", "NEW/deeper/VOICE.nwk"}, tmp.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(tmp / "NEW/deeper/VOICE.nwk"));
  r = Quenby({"pack", "-q", "--like", "NEW/deeper/VOICE.nwk", "VOICE", "-o", "NEW2/VOICE.nwk"},
             tmp.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(tmp / "NEW2/VOICE.nwk"), ReadFileBytes(tmp / "NEW/deeper/VOICE.nwk"));
  r = Quenby({"pack", "-q", "a.wav", "-o", "nwa/deeper"}, tmp.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(tmp / "nwa/deeper/a.nwa"));

  // A folder that cannot be made (a file in its way) fails the run at once: no entry is made
  // (nothing waits in the temporary folder, no progress is shown), the folder is named. A file
  // given as the folder is a usage error, as for convert's -o.
  ASSERT_TRUE(fs::create_directory(tmp / "tmp"));
  for (const std::string& output : {std::string("afile/VOICE.nwk"), std::string("afile/sub")}) {
    SCOPED_TRACE(output);
    const bool fileGiven = output.ends_with(".nwk");
    const std::vector<std::string> input = output.ends_with(".nwk")
                                               ? std::vector<std::string>{"VOICE"}
                                               : std::vector<std::string>{"a.wav"};
    std::vector<std::string> argv = {QUENBY_CLI_PATH, "pack", "--progress", "plain", "-o", output};
    argv.insert(argv.end(), input.begin(), input.end());
    ProcessOptions options = In(tmp.path());
    options.environment = {"TMPDIR=" + tmp / "tmp"};
    r = RunProcess(argv, options);
    EXPECT_EQ(r.exitCode, fileGiven ? 2 : 1);
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_GE(lines.size(), 1u) << r.err;
    EXPECT_TRUE(lines[0].starts_with("quenby: afile")) << lines[0];
    for (const std::string& line : lines) {
      EXPECT_FALSE(IsProgressLine(line) || IsSummaryLine(line)) << line;
    }
    EXPECT_EQ(Files(tmp / "tmp"), std::vector<std::string>{});
  }
  EXPECT_EQ(ReadFileBytes(tmp / "afile"), Bytes{'x'});
}

TEST(PackReport, OutputsAreOneWhenTheFileSystemSeesOneFile) {
  TempDir tmp;
  ASSERT_TRUE(fs::create_directory(tmp / "x"));
  WriteWav(tmp / "x/a.wav", 1);
  fs::create_directory_symlink("x", tmp / "link");
  struct Case {
    const char* name;
    std::vector<std::string> inputs;
  };
  const std::vector<Case> cases = {
      {"a doubled separator", {"x//a.wav", "x/a.wav"}},
      {"a dot folder", {"./x/a.wav", "x/a.wav"}},
      {"a link to the folder", {"link/a.wav", "x/a.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(tmp / "x/a.nwa");
    std::vector<std::string> args = {"pack", "--progress", "plain"};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    const ProcessResult r = Quenby(args, tmp.path());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_GE(lines.size(), 3u) << r.err;
    EXPECT_EQ(lines[0], "[1/2] " + c.inputs[0]);
    EXPECT_EQ(lines[1], "[2/2] " + c.inputs[1] + ": failed");
    EXPECT_TRUE(lines[2].starts_with("quenby: " + c.inputs[1] + ": ")) << lines[2];
    EXPECT_NE(lines[2].find(" of " + c.inputs[0]), std::string::npos) << "names the earlier input";
    EXPECT_EQ(Files(tmp / "x"), (std::vector<std::string>{"a.nwa", "a.wav"}));
  }
}

TEST(PackReport, AnInterruptedPackSaysWhatItWroteAndWhatItNeverBegan) {
  TempDir tmp;
  const PcmFormat f{2, 16, 44100};
  ASSERT_TRUE(fs::create_directories(tmp / "V"));
  ASSERT_TRUE(WriteFileBytes(tmp / "V/V_000.wav", WavOf(f, MakeMusic(f, 44100 * 8))));
  constexpr int kFiles = 40;  // links to one file: many seconds of encoding, little disk
  std::vector<std::string> wavs = {"V/V_000.wav"};
  for (int i = 1; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "V/V_%03d.wav", i);
    fs::create_hard_link(tmp / "V/V_000.wav", tmp / name);
    wavs.push_back(name);
  }
  struct Case {
    const char* name;
    bool folder;
    std::vector<std::string> args;
  };
  std::vector<std::string> wavArgs = {"pack", "-j", "2", "-v", "--progress", "plain", "-o", "out"};
  wavArgs.insert(wavArgs.end(), wavs.begin(), wavs.end());
  const std::vector<Case> cases = {
      {"WAV files", false, wavArgs},
      {"a folder", true, {"pack", "-j", "2", "--progress", "plain", "V", "-o", "out/V.nwk"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp / "out");
    fs::remove_all(tmp / "tmp");
    ASSERT_TRUE(fs::create_directory(tmp / "tmp"));
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), QUENBY_CLI_PATH);
    ProcessOptions options = In(tmp.path());
    options.stderrFile = tmp / "err";
    options.environment = {"TMPDIR=" + tmp / "tmp"};  // where an archive's made entries wait
    RunningProcess run(argv, options);
    ASSERT_TRUE(run.Started());
    for (int wait = 0; wait < 1000; ++wait) {  // under way: a few outputs or entries made
      std::error_code ec;
      uint64_t spilled = 0;
      for (const auto& e : fs::directory_iterator(tmp / "tmp", ec)) spilled += e.file_size(ec);
      if (c.folder ? spilled > 2000000 : Files(tmp / "out").size() >= 2) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(run.Exited()) << "packed before it could be interrupted";
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait().exitCode, 128 + SIGTERM);
    const Bytes raw = ReadFileBytes(tmp / "err");
    const std::vector<std::string> lines = Lines(std::string(raw.begin(), raw.end()));
    ASSERT_GE(lines.size(), 2u);
    const std::string& summary = lines.back();
    EXPECT_TRUE(IsSummaryLine(summary)) << summary;
    EXPECT_EQ(lines[lines.size() - 2], "quenby: interrupted");
    const std::vector<std::string> written = Files(tmp / "out");
    if (c.folder) {
      // Cut off: no archive, and nothing said to be packed.
      EXPECT_EQ(written, std::vector<std::string>{});
      EXPECT_EQ(lines[0], "[1/1] V: interrupted");
      EXPECT_TRUE(summary.starts_with("packed 0 inputs in ")) << summary;
      EXPECT_TRUE(summary.ends_with("; 1 interrupted")) << summary;
      continue;
    }
    // Every NWA file there is whole, named by -v and counted; the rest never began.
    const size_t n = written.size();
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, static_cast<size_t>(kFiles));
    ASSERT_EQ(lines.size(), 2 * n + 2) << std::string(raw.begin(), raw.end());
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(lines[2 * i], "out/" + written[i]);
      EXPECT_EQ(lines[2 * i + 1],
                "[" + std::to_string(i + 1) + "/" + std::to_string(kFiles) + "] " + wavs[i]);
      EXPECT_EQ(ReadFileBytes(tmp / ("out/" + written[i])), ReadFileBytes(tmp / "out/V_000.nwa"));
    }
    EXPECT_TRUE(summary.starts_with("packed " + std::to_string(n) + " inputs (")) << summary;
    EXPECT_TRUE(summary.ends_with("; " + std::to_string(kFiles - n) + " not started")) << summary;
  }
}

TEST(PackReport, AnOriginalOfTheWrongKindIsRefusedWithTheRule) {
  TempDir tmp;
  WriteVoiceFolder(tmp / "C", 1);
  WriteWav(tmp / "a.wav", 1);
  ASSERT_TRUE(WriteFileBytes(tmp / "X.nwk", BuildArchive(kNwkRecord, {})));
  struct Case {
    std::vector<std::string> args;
    std::string rule;  // what the message asks for
  };
  const std::vector<Case> cases = {
      {{"pack", "--like", "X.nwk", "C", "-o", "C.ovk"}, "give --like an .ovk file"},
      {{"pack", "--like", "X.nwk", "a.wav"}, "give --like an .nwa file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2] + " " + c.args.back());
    const ProcessResult r = Quenby(c.args, tmp.path());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(c.rule), std::string::npos) << r.err;
    EXPECT_EQ(Files(tmp.path()), (std::vector<std::string>{"C", "X.nwk", "a.wav"}));
  }
}

}  // namespace
}  // namespace quenby::test
