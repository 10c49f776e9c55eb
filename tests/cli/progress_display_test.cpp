// The progress display as a user sees it: quenby in a real terminal (tmux), its bar drawn and
// erased and its summary left on the screen; and in a pipe, with TERM=dumb and with --progress,
// plain lines without a single control sequence.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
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

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The bar lines drawn in `raw` terminal output, in order.
std::vector<std::string> Bars(const std::string& raw) {
  std::vector<std::string> bars;
  for (size_t at = raw.find("\r["); at != std::string::npos; at = raw.find("\r[", at + 1)) {
    const size_t end = raw.find("\x1b[K", at);
    if (end == std::string::npos) break;
    bars.push_back(raw.substr(at + 1, end - at - 1));
  }
  return bars;
}

// A tmux server of the test's own (its own socket), with one window of 100 x 30 that runs
// `command` once the test has started recording what the window receives.
class Tmux {
 public:
  Tmux(const std::string& folder, const std::string& command)
      : m_socket("quenby-test-" + std::to_string(::getpid())), m_folder(folder) {
    const std::string script = "cd '" + folder + "' && while [ ! -e go ]; do sleep 0.02; done; " +
                               command + "; echo \"EXIT=$?\"; sleep 120";
    m_started =
        Tmux::Run({"new-session", "-d", "-x", "140", "-y", "30", "-s", "t", script}).exitCode == 0;
    if (m_started) Run({"pipe-pane", "-t", "t", "cat > '" + folder + "/raw'"});
  }
  ~Tmux() { Run({"kill-server"}); }

  bool Started() const { return m_started; }
  // Starts the command and waits (at most a minute) until it has ended; the seconds it took.
  double RunToEnd() {
    const auto start = std::chrono::steady_clock::now();
    std::ofstream(m_folder + "/go").put('1');
    while (Screen().find("EXIT=") == std::string::npos &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::string Screen() { return Run({"capture-pane", "-p", "-t", "t"}).out; }
  // What the window received, escape sequences and all.
  std::string Raw() {
    Run({"pipe-pane", "-t", "t"});  // stops the recording, so the file is complete
    return ReadAll(m_folder + "/raw");
  }

 private:
  ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-L", m_socket});
    return RunProcess(args);
  }
  std::string m_socket;
  std::string m_folder;
  bool m_started = false;
};

class ProgressDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    const PcmFormat stereo{2, 16, 44100};
    const Bytes entry = EncodeStream(MakeMusic(stereo, 44100), OptionsFor(stereo, 2));
    ASSERT_FALSE(entry.empty());
    // The archive first: once it is open the total no longer grows, even without a plan.
    ASSERT_TRUE(WriteFileBytes(m_tmp / "big.nwk",
                               BuildArchive(kNwkRecord, std::vector<Bytes>(400, entry))));
    ASSERT_TRUE(WriteFileBytes(m_tmp / "a.nwa", entry));
    ASSERT_TRUE(WriteFileBytes(m_tmp / "bad.nwa", {1, 2, 3}));
  }
  std::string Quenby(const std::string& args) {
    return std::string("'") + QUENBY_CLI_PATH + "' " + args + " 2>&1";
  }
  TempDir m_tmp;
};

TEST_F(ProgressDisplay, OnATerminalTheBarMovesForwardAndMakesWayForTheSummary) {
  Tmux tmux(m_tmp.path(), Quenby("-j 1 -o out big.nwk a.nwa bad.nwa"));
  ASSERT_TRUE(tmux.Started()) << "tmux could not start";
  const double seconds = tmux.RunToEnd();
  const std::string screen = tmux.Screen();
  const std::string raw = tmux.Raw();
  ASSERT_NE(screen.find("EXIT=1"), std::string::npos) << screen;

  const std::vector<std::string> bars = Bars(raw);
  ASSERT_GE(bars.size(), 2u) << raw;
  int filled = -1;
  for (const std::string& bar : bars) {
    SCOPED_TRACE(bar);
    EXPECT_LE(bar.size(), 139u) << "wider than the terminal";
    const int now = static_cast<int>(bar.find_first_not_of('#', 1)) - 1;
    EXPECT_GE(now, filled) << "the bar went back";
    filled = now;
    EXPECT_NE(bar.find("/3 files"), std::string::npos);
    EXPECT_NE(bar.find("/402 outputs"), std::string::npos);
  }
  // Redrawn at most ten times a second (the first draw and the one after the failure line
  // come on top).
  EXPECT_LE(static_cast<double>(bars.size()), 10 * seconds + 3) << seconds << " s";

  // The screen keeps the failure, the closing list and the summary; the bar is gone.
  std::vector<std::string> shown;
  for (const std::string& line : Lines(screen)) {
    if (!line.empty()) shown.push_back(line);
  }
  ASSERT_EQ(shown.size(), 4u) << screen;
  EXPECT_TRUE(shown[0].starts_with("quenby: bad.nwa: ")) << screen;
  EXPECT_EQ(shown[1], shown[0]);
  EXPECT_TRUE(shown[2].starts_with("converted 2 inputs (1 archive, 400 entries")) << screen;
  EXPECT_TRUE(shown[2].ends_with("; 1 failed")) << screen;
  EXPECT_EQ(shown[3], "EXIT=1");
}

TEST_F(ProgressDisplay, VerboseNamesEachOutputAboveTheBar) {
  Tmux tmux(m_tmp.path(), Quenby("-v -j 4 -o out a.nwa big.nwk"));
  ASSERT_TRUE(tmux.Started()) << "tmux could not start";
  tmux.RunToEnd();
  const std::string raw = tmux.Raw();
  // Each name on a line of its own, the bar cleared before it and drawn again below it.
  EXPECT_NE(raw.find("\r\x1b[K\rout/big/big_399.wav\r\n\r["), std::string::npos);
  std::vector<std::string> names;
  for (const std::string& line : Lines(tmux.Screen())) {
    if (line.starts_with("out/")) names.push_back(line);
  }
  // The screen's last 30 lines: the last names, in order, then the summary.
  ASSERT_GE(names.size(), 20u);
  EXPECT_EQ(names.back(), "out/big/big_399.wav");
  EXPECT_EQ(names[names.size() - 2], "out/big/big_398.wav");
  EXPECT_NE(tmux.Screen().find("out/big/big_399.wav\nconverted 2 inputs"), std::string::npos)
      << tmux.Screen();
}

// Inputs the plan refuses (two inputs of one output) are counted from the start: the totals of
// the plain lines and of the bar never change while the batch runs.
TEST_F(ProgressDisplay, RefusedInputsAreInTheTotalsFromTheStart) {
  for (const char* folder : {"in1", "in2", "in3"}) {
    fs::create_directory(m_tmp / folder);
    fs::copy_file(m_tmp / "a.nwa", m_tmp / (std::string(folder) + "/a.nwa"));
  }
  const std::string inputs = "in1/a.nwa big.nwk in2/a.nwa in3/a.nwa";
  ProcessOptions here;
  here.cwd = m_tmp.path();
  const ProcessResult plain =
      RunProcess({QUENBY_CLI_PATH, "-o", "out", "in1/a.nwa", "big.nwk", "in2/a.nwa", "in3/a.nwa"},
                 here);
  EXPECT_EQ(plain.exitCode, 1);
  std::vector<std::string> progress;
  for (const std::string& line : Lines(plain.err)) {
    if (IsProgressLine(line)) progress.push_back(line);
  }
  EXPECT_EQ(progress,
            (std::vector<std::string>{"[1/4] in1/a.nwa", "[2/4] big.nwk: 400 entries",
                                      "[3/4] in2/a.nwa: failed", "[4/4] in3/a.nwa: failed"}))
      << plain.err;

  Tmux tmux(m_tmp.path(), Quenby("-j 1 -o out2 " + inputs));
  ASSERT_TRUE(tmux.Started()) << "tmux could not start";
  tmux.RunToEnd();
  const std::vector<std::string> bars = Bars(tmux.Raw());
  ASSERT_GE(bars.size(), 2u);
  for (const std::string& bar : bars) {
    EXPECT_NE(bar.find("/4 files"), std::string::npos) << bar;
    EXPECT_NE(bar.find("/401 outputs"), std::string::npos) << bar;
  }
}

// quenby test shows its progress as convert does: the bar on a terminal, plain lines elsewhere,
// with the same totals; its -j keeps to --memory.
TEST_F(ProgressDisplay, TestShowsProgressAsConvertDoes) {
  Tmux tmux(m_tmp.path(), Quenby("test -j 1 big.nwk a.nwa bad.nwa"));
  ASSERT_TRUE(tmux.Started()) << "tmux could not start";
  tmux.RunToEnd();
  ASSERT_NE(tmux.Screen().find("EXIT=1"), std::string::npos) << tmux.Screen();
  const std::vector<std::string> bars = Bars(tmux.Raw());
  ASSERT_GE(bars.size(), 2u);
  for (const std::string& bar : bars) {
    EXPECT_NE(bar.find("/3 files"), std::string::npos) << bar;
    EXPECT_NE(bar.find("/402 outputs"), std::string::npos) << bar;
  }

  ProcessOptions here;
  here.cwd = m_tmp.path();
  const ProcessResult plain =
      RunProcess({QUENBY_CLI_PATH, "test", "big.nwk", "a.nwa", "bad.nwa"}, here);
  EXPECT_EQ(plain.exitCode, 1);
  std::vector<std::string> progress;
  for (const std::string& line : Lines(plain.err)) {
    if (IsProgressLine(line)) progress.push_back(line);
  }
  EXPECT_EQ(progress, (std::vector<std::string>{"[1/3] big.nwk: 400 entries", "[2/3] a.nwa",
                                                "[3/3] bad.nwa: failed"}))
      << plain.err;
  const ProcessResult bounded =
      RunProcess({QUENBY_CLI_PATH, "test", "-q", "-j", "4", "--memory", "1", "big.nwk", "a.nwa"},
                 here);
  EXPECT_EQ(bounded.exitCode, 0) << bounded.err;
  EXPECT_EQ(bounded.err, "");
}

// Where no bar is drawn, not one byte of a control sequence.
TEST_F(ProgressDisplay, PipesDumbTerminalsAndPlainModeGetPlainLines) {
  const std::vector<std::string> quenby = {QUENBY_CLI_PATH, "-o",    "out",
                                           "big.nwk",       "a.nwa", "bad.nwa"};
  ProcessOptions here;
  here.cwd = m_tmp.path();
  ProcessOptions dumb = here;
  dumb.environment = {"TERM=dumb"};
  ProcessOptions xterm = here;
  xterm.environment = {"TERM=xterm"};
  std::vector<std::string> plain = quenby;
  plain.insert(plain.begin() + 1, "--progress=plain");
  const struct {
    const char* what;
    ProcessResult result;
  } runs[] = {
      {"a pipe", RunProcess(quenby, here)},
      {"TERM=dumb on a terminal", RunOnTerminal(quenby, dumb)},
      {"--progress=plain on a terminal", RunOnTerminal(plain, xterm)},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    const ProcessResult& r = run.result;
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    std::vector<std::string> lines = Lines(r.err);
    for (std::string& line : lines) {
      if (line.ends_with("\r")) line.pop_back();  // a terminal's line ends
    }
    ASSERT_EQ(lines.size(), 6u) << r.err;
    EXPECT_EQ(lines[0], "[1/3] big.nwk: 400 entries");
    EXPECT_EQ(lines[1], "[2/3] a.nwa");
    EXPECT_EQ(lines[2], "[3/3] bad.nwa: failed");
    EXPECT_TRUE(lines[3].starts_with("quenby: bad.nwa: ")) << lines[3];
    EXPECT_EQ(lines[4], lines[3]);
    EXPECT_TRUE(lines[5].starts_with("converted 2 inputs (1 archive, 400 entries")) << lines[5];
  }
  // --progress=bar draws the bar into a pipe too; -q on a terminal shows nothing when all went
  // well.
  std::vector<std::string> bar = quenby;
  bar.insert(bar.begin() + 1, "--progress=bar");
  EXPECT_NE(RunProcess(bar, here).err.find("\x1b[K"), std::string::npos);
  const ProcessResult quiet = RunOnTerminal({QUENBY_CLI_PATH, "-q", "-o", "out2", "a.nwa"}, xterm);
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, "");
}

}  // namespace
}  // namespace quenby::test
