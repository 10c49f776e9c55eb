// The real quenby binary, killed at random points of a batch (SIGTERM, SIGHUP, SIGKILL, Ctrl-C
// twice), with -j 1 and with several jobs. Afterwards every final name holds the complete output
// of a clean run, or the file that was there before, or nothing; no temporary file is left, in
// the output folders or in $TMPDIR, except after SIGKILL, which no handler sees: then only
// `.quenby-tmp` names (and the NWK entry file in $TMPDIR) may remain.
//
// QUENBY_KILL_SEED=N picks other random points (the seed is printed with every failure);
// QUENBY_KILL_ROUNDS=N runs N kills per case instead of 6.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/process.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/nwa_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quenby::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Outputs are written in place until the conversion and the batch write them through
// platform/staged_file.h and register the NWK entry file; until then a kill in the middle of an
// output leaves it damaged, and the cases that kill without a handler's help (SIGKILL, a second
// Ctrl-C) are skipped. Set to true when they are wired; QUENBY_KILL_UNSTAGED=1 runs them anyway,
// to watch them fail.
constexpr bool kOutputsStaged = true;

const std::string kQuenby = QUENBY_CLI_PATH;

enum class Kill { kTerm, kHup, kKill, kTwoCtrlC };

struct KillCase {
  const char* name;
  Kill kill;
  int jobs;
  bool flac = false;  // --to flac: the outputs written by the encoder's thread
};

std::ostream& operator<<(std::ostream& os, const KillCase& c) { return os << c.name; }

// The corpus, made once: NWA streams of several formats (one stored), an NWK archive of
// streams, and an OVK archive, big enough that a batch takes a good fraction of a second.
struct Corpus {
  TempDir dir;
  std::string in;
  // By format (FLAC or not): output path below the output folder -> bytes; the outputs that
  // exist before each run, with old bytes; a clean run's seconds by jobs.
  std::map<bool, std::map<std::string, Bytes>> clean;
  std::map<bool, std::map<std::string, Bytes>> old;
  std::map<bool, std::map<int, double>> cleanSeconds;
};

Corpus* g_corpus = nullptr;

std::map<std::string, Bytes> FilesBelow(const std::string& root) {
  std::map<std::string, Bytes> files;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
    if (!entry.is_regular_file()) continue;
    files[fs::relative(entry.path(), root).string()] = ReadFileBytes(entry.path().string());
  }
  return files;
}

void WriteCorpus(Corpus& corpus) {
  corpus.in = corpus.dir / "in";
  fs::create_directory(corpus.in);
  const PcmFormat stereo{2, 16, 44100}, mono8{1, 8, 22050};
  const int32_t frames = 44100 * 30;
  for (int i = 0; i < 6; ++i) {
    const PcmFormat& format = i % 3 == 2 ? mono8 : stereo;
    const int level = i == 4 ? -1 : i % 3;
    ASSERT_TRUE(WriteNwaFile(corpus.in + "/s" + std::to_string(i) + ".nwa",
                             MakeMusic(format, frames, i + 1), OptionsFor(format, level)));
  }
  std::vector<ArchiveBytes> streams, oggs;
  for (int i = 0; i < 4; ++i) {
    streams.push_back(EncodeStream(MakeMusic(stereo, frames / 2, 20 + i), OptionsFor(stereo, 1)));
    oggs.push_back(MakeNoise(stereo, 44100 * 2, 40 + i));  // entries are copied as they are
  }
  ASSERT_TRUE(WriteFileBytes(corpus.in + "/n.nwk", BuildArchive(kNwkRecord, streams)));
  ASSERT_TRUE(WriteFileBytes(corpus.in + "/o.ovk", BuildArchive(kOvkRecord, oggs)));
}

std::vector<std::string> Args(const std::string& out, int jobs, bool flac) {
  std::vector<std::string> args = {kQuenby, "-q", "-j", std::to_string(jobs), "-o", out};
  if (flac) args.insert(args.end(), {"--to", "flac"});
  args.push_back(g_corpus->in);
  return args;
}

ProcessOptions WithTmp(const std::string& tmp) {
  ProcessOptions options;
  options.environment = {"TMPDIR=" + tmp};
  return options;
}

class KilledRun : public testing::TestWithParam<KillCase> {
 protected:
  static void SetUpTestSuite() {
    g_corpus = new Corpus;
    WriteCorpus(*g_corpus);
#ifdef QUENBY_HAVE_FLAC
    const std::vector<bool> formats = {false, true};
#else
    const std::vector<bool> formats = {false};
#endif
    for (bool flac : formats) {
      auto& clean = g_corpus->clean[flac];
      for (int jobs : {1, 4}) {
        const std::string tag = std::to_string(jobs) + (flac ? "flac" : "");
        const std::string out = g_corpus->dir / ("clean" + tag);
        const std::string tmp = g_corpus->dir / ("tmp" + tag);
        fs::create_directory(tmp);
        const auto start = Clock::now();
        const ProcessResult r = RunProcess(Args(out, jobs, flac), WithTmp(tmp));
        g_corpus->cleanSeconds[flac][jobs] =
            std::chrono::duration<double>(Clock::now() - start).count();
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto files = FilesBelow(out);
        if (clean.empty()) clean = files;
        ASSERT_EQ(files, clean) << "-j " << jobs << " gave other outputs";
      }
      ASSERT_EQ(clean.size(), 6u + 4u + 4u);
      const char* extension = flac ? ".flac" : ".wav";
      for (const std::string& name :
           {std::string("s0") + extension, std::string("s3") + extension,
            std::string("n/n_002") + extension, std::string("o/o_001.ogg")}) {
        ASSERT_TRUE(clean.count(name)) << name;
        g_corpus->old[flac][name] = Bytes(1000, static_cast<unsigned char>(name[1]));
      }
    }
  }
  static void TearDownTestSuite() {
    delete g_corpus;
    g_corpus = nullptr;
  }
};

uint32_t Seed() {
  const char* text = std::getenv("QUENBY_KILL_SEED");
  return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 12;
}

int Rounds() {
  const char* text = std::getenv("QUENBY_KILL_ROUNDS");
  return text ? std::max(1, std::atoi(text)) : 6;
}

bool NeedsStagedOutputs(Kill kill) { return kill == Kill::kKill || kill == Kill::kTwoCtrlC; }

TEST_P(KilledRun, FinalNamesAreWholeOrUntouched) {
  const KillCase& c = GetParam();
  if (NeedsStagedOutputs(c.kill) && !kOutputsStaged && !std::getenv("QUENBY_KILL_UNSTAGED")) {
    GTEST_SKIP() << "needs staged outputs in the conversion and the batch (kOutputsStaged)";
  }
  const Corpus& corpus = *g_corpus;
  const double span = corpus.cleanSeconds.at(c.flac).at(c.jobs);
  const std::map<std::string, Bytes>& cleanOutputs = corpus.clean.at(c.flac);
  const std::map<std::string, Bytes>& oldOutputs = corpus.old.at(c.flac);
  const uint32_t seed =
      Seed() + static_cast<uint32_t>(c.kill) * 100 + static_cast<uint32_t>(c.jobs);
  std::mt19937 random(seed);
  for (int round = 0; round < Rounds(); ++round) {
    // A point anywhere in a clean run's time, or a little beyond it.
    const double delay = std::uniform_real_distribution<double>(0, span * 1.1)(random);
    const std::string where = std::string(c.name) + ", seed " + std::to_string(seed) + ", round " +
                              std::to_string(round) + ", after " + std::to_string(delay * 1000) +
                              " ms of " + std::to_string(span * 1000);
    TempDir run;
    const std::string out = run / "out", tmp = run / "tmp";
    fs::create_directories(tmp);
    for (const auto& [name, bytes] : oldOutputs) {
      fs::create_directories(fs::path(out + "/" + name).parent_path());
      ASSERT_TRUE(WriteFileBytes(out + "/" + name, bytes));
    }

    RunningProcess quenby(Args(out, c.jobs, c.flac), WithTmp(tmp));
    ASSERT_TRUE(quenby.Started());
    std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    const bool finishedBefore = quenby.Exited();
    int signo = 0;
    switch (c.kill) {
      case Kill::kTerm: signo = SIGTERM; break;
      case Kill::kHup: signo = SIGHUP; break;
      case Kill::kKill: signo = SIGKILL; break;
      case Kill::kTwoCtrlC: signo = SIGINT; break;
    }
    quenby.Signal(signo);
    if (c.kill == Kill::kTwoCtrlC) {
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 5));
      quenby.Signal(SIGINT);
    }
    const ProcessResult result = quenby.Wait();

    // How it ended: by itself when the signal came too late, by the signal's own default action
    // when it came before the handlers were installed, else as a shell reports the signal.
    const bool completed = result.exitCode == 0;
    if (finishedBefore) {
      EXPECT_TRUE(completed) << where;
    } else if (c.kill == Kill::kKill) {
      EXPECT_TRUE(completed || result.signal == SIGKILL) << where;
    } else if (!completed && result.signal == 0) {
      EXPECT_EQ(result.exitCode, 128 + signo) << where << ": " << result.err;
    } else if (!completed) {
      EXPECT_EQ(result.signal, signo) << where;
    }

    // Every file in the output folder.
    for (const auto& [name, bytes] : FilesBelow(out)) {
      const std::string file = fs::path(name).filename().string();
      if (file.size() > 11 && file.ends_with(".quenby-tmp")) {
        EXPECT_EQ(c.kill, Kill::kKill) << where << ": temporary file left: " << name;
        continue;
      }
      auto clean = cleanOutputs.find(name);
      ASSERT_NE(clean, cleanOutputs.end()) << where << ": unexpected file " << name;
      auto old = oldOutputs.find(name);
      const bool isOld = old != oldOutputs.end() && bytes == old->second;
      EXPECT_TRUE(bytes == clean->second || isOld)
          << where << ": " << name << " is damaged (" << bytes.size() << " bytes of "
          << clean->second.size() << ")";
    }
    if (completed) {
      EXPECT_EQ(FilesBelow(out).size(), cleanOutputs.size()) << where;
    }
    // The NWK archive's entry file in $TMPDIR.
    if (c.kill != Kill::kKill) {
      EXPECT_TRUE(FilesBelow(tmp).empty()) << where << ": " << FilesBelow(tmp).begin()->first;
    }
  }
}

// The moment between the two renames of a replacement, when the old output is moved aside and
// the new one is not yet in place, hit exactly: strace delivers the signals as the renames are
// entered (a random kill almost never falls in those microseconds). A second Ctrl-C there puts
// the old output back; SIGKILL, which no handler sees, leaves both files under `.quenby-tmp`
// names, the old one whole.
TEST(KilledWhileReplacing, OldOutputMovedAsideIsNeverLost) {
  if (RunProcess({"strace", "-qq", "-o", "/dev/null", "true"}).exitCode != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  struct Case {
    const char* name;
    std::vector<std::string> injections;  // strace -e arguments
    int signo;
  };
  // The new file's rename is skipped (an error is injected) so the signal finds the old file
  // aside; the move aside is renameat2, the new file's rename `rename` (renameat elsewhere).
  const Case cases[] = {
      {"second Ctrl-C",
       {"inject=renameat2:signal=SIGINT",
        "inject=rename,renameat:error=EINTR:signal=SIGINT:when=1"},
       SIGINT},
      {"SIGKILL", {"inject=rename,renameat:error=EINTR:signal=SIGKILL:when=1"}, SIGKILL},
  };
  TempDir dir;
  const PcmFormat stereo{2, 16, 44100};
  const std::string input = dir / "a.nwa";
  ASSERT_TRUE(WriteNwaFile(input, MakeMusic(stereo, 44100, 7), OptionsFor(stereo, 2)));
  const Bytes old(1000, 'o');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir / "out";
    fs::remove_all(out);
    fs::create_directory(out);
    ASSERT_TRUE(WriteFileBytes(out + "/a.wav", old));
    std::vector<std::string> args{"strace", "-f", "-qq", "-o", "/dev/null"};
    for (const std::string& injection : c.injections) {
      args.push_back("-e");
      args.push_back(injection);
    }
    for (const std::string& arg : {kQuenby, std::string("-q"), std::string("-o"), out, input}) {
      args.push_back(arg);
    }
    const ProcessResult result = RunProcess(args);
    const auto files = FilesBelow(out);
    if (c.signo == SIGINT) {
      EXPECT_EQ(result.exitCode, 128 + SIGINT) << result.err;
      EXPECT_EQ(files, (std::map<std::string, Bytes>{{"a.wav", old}}));
      continue;
    }
    EXPECT_EQ(result.signal, SIGKILL);
    bool oldKept = false;
    for (const auto& [name, bytes] : files) {
      EXPECT_TRUE(name.ends_with(".quenby-tmp")) << name;
      oldKept = oldKept || bytes == old;
    }
    EXPECT_TRUE(oldKept);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kills, KilledRun,
    testing::Values(KillCase{"SIGTERM_j1", Kill::kTerm, 1}, KillCase{"SIGTERM_j4", Kill::kTerm, 4},
                    KillCase{"SIGHUP_j1", Kill::kHup, 1}, KillCase{"SIGHUP_j4", Kill::kHup, 4},
                    KillCase{"SIGKILL_j1", Kill::kKill, 1}, KillCase{"SIGKILL_j4", Kill::kKill, 4},
                    KillCase{"TwoCtrlC_j1", Kill::kTwoCtrlC, 1},
                    KillCase{"TwoCtrlC_j4", Kill::kTwoCtrlC, 4}),
    [](const testing::TestParamInfo<KillCase>& param) { return std::string(param.param.name); });

#ifdef QUENBY_HAVE_FLAC
INSTANTIATE_TEST_SUITE_P(FlacKills, KilledRun,
                         testing::Values(KillCase{"SIGTERM_j4_flac", Kill::kTerm, 4, true},
                                         KillCase{"SIGKILL_j1_flac", Kill::kKill, 1, true},
                                         KillCase{"TwoCtrlC_j4_flac", Kill::kTwoCtrlC, 4, true}),
                         [](const testing::TestParamInfo<KillCase>& param) {
                           return std::string(param.param.name);
                         });
#endif

}  // namespace
}  // namespace quenby::test
