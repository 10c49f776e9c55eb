// What the real quenby binary says about a batch that a signal cut off while an archive was
// being converted: every input gets exactly one --json line, in the order given; the archive cut
// off is "interrupted" with the entries it wrote, the inputs never begun are "not-started" and
// have nothing on disk; the plain lines and the summary say the same, never "converted" for an
// input that was not converted whole.

#include <signal.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <regex>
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

const std::string kQuenby = QUENBY_CLI_PATH;
constexpr int kEntries = 50;
constexpr int kLater = 6;  // NWA inputs behind the archive

struct SignalCase {
  const char* name;
  int signal;
  const char* jobs;
  int exitCode;
};

std::ostream& operator<<(std::ostream& os, const SignalCase& c) { return os << c.name; }

class InterruptedReport : public ::testing::TestWithParam<SignalCase> {};

// Files and folders directly in `folder`.
size_t EntriesIn(const fs::path& folder) {
  size_t n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    (void)entry;
    ++n;
  }
  return n;
}

std::string TextOf(const std::string& path) {
  const Bytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST_P(InterruptedReport, EveryInputIsToldOnceAndTruly) {
  const SignalCase& c = GetParam();
  TempDir tmp;
  const PcmFormat stereo{2, 16, 44100};
  const Bytes small = EncodeStream(MakeMusic(stereo, 4410), OptionsFor(stereo, 2));
  const Bytes entry = EncodeStream(MakeMusic(stereo, 44100 * 2), OptionsFor(stereo, 2));
  ASSERT_FALSE(small.empty());
  ASSERT_FALSE(entry.empty());
  fs::create_directory(tmp / "in");
  ASSERT_TRUE(WriteFileBytes(tmp / "in/a.nwa", small));
  ASSERT_TRUE(WriteFileBytes(tmp / "in/b.nwk",
                             BuildArchive(kNwkRecord, std::vector<Bytes>(kEntries, entry))));
  // Behind the archive in list order; each is large enough that -j 4 is still at work on the
  // later ones when the archive is cut off.
  const Bytes later = EncodeStream(MakeMusic(stereo, 44100 * 20), OptionsFor(stereo, 2));
  for (int i = 0; i < kLater; ++i) {
    ASSERT_TRUE(WriteFileBytes(tmp / ("in/c" + std::to_string(i) + ".nwa"), later));
  }

  ProcessOptions options;
  options.cwd = tmp.path();
  options.environment = {"TMPDIR=" + tmp.path()};
  options.stderrFile = tmp / "err.txt";
  options.stdoutFile = tmp / "out.json";
  RunningProcess quenby({kQuenby, "-j", c.jobs, "--json", "--progress=plain", "-o", "out", "in"},
                        options);
  ASSERT_TRUE(quenby.Started());
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(tmp / "out/b/b_001.wav") && !quenby.Exited() &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  quenby.Signal(c.signal);
  const ProcessResult r = quenby.Wait();
  EXPECT_EQ(r.exitCode, c.exitCode);

  const std::string err = TextOf(tmp / "err.txt");
  const std::vector<std::string> json = Lines(TextOf(tmp / "out.json"));
  const std::vector<std::string> inputs = [] {
    std::vector<std::string> names = {"a.nwa", "b.nwk"};
    for (int i = 0; i < kLater; ++i) names.push_back("c" + std::to_string(i) + ".nwa");
    return names;
  }();
  ASSERT_EQ(json.size(), inputs.size()) << err;
  int converted = 0, interrupted = 0, notStarted = 0;
  for (size_t i = 0; i < json.size(); ++i) {
    const nlohmann::json line = nlohmann::json::parse(json[i]);
    EXPECT_EQ(line["input"], (fs::path("in") / inputs[i]).string());
    const std::string result = line["result"];
    const std::vector<std::string> outputs = line["outputs"];
    for (const std::string& output : outputs) {
      EXPECT_TRUE(fs::exists(tmp / output)) << output;
    }
    if (result == "converted") {
      ++converted;
      EXPECT_TRUE(line["reason"].is_null());
      EXPECT_EQ(outputs.size(), inputs[i] == "b.nwk" ? size_t{kEntries} : size_t{1});
    } else if (result == "interrupted") {
      ++interrupted;
      ASSERT_EQ(inputs[i], "b.nwk") << "only an archive is cut off: an NWA output is finished";
      EXPECT_EQ(line["reason"]["kind"], "interrupted");
      // Every entry the line names is on disk, and nothing more.
      EXPECT_EQ(EntriesIn(tmp / "out/b"), outputs.size());
      EXPECT_GE(outputs.size(), 2u);
      EXPECT_LT(outputs.size(), size_t{kEntries});
      const std::string written =
          std::to_string(outputs.size()) + " of " + std::to_string(kEntries) + " entries";
      EXPECT_NE(line["reason"]["message"].get<std::string>().find(written), std::string::npos)
          << line["reason"]["message"];
      EXPECT_NE(err.find("] in/b.nwk: " + written + ", interrupted\n"), std::string::npos) << err;
    } else if (result == "not-started") {
      ++notStarted;
      EXPECT_TRUE(line["reason"].is_null());
      EXPECT_TRUE(outputs.empty());
      const std::string stem = fs::path(inputs[i]).stem().string();
      EXPECT_FALSE(fs::exists(tmp / ("out/" + stem + ".wav"))) << inputs[i];
    } else {
      ADD_FAILURE() << json[i];
    }
  }
  EXPECT_EQ(interrupted, 1) << err;
  EXPECT_GE(converted, 1) << "a.nwa came before the archive";
  if (std::string(c.jobs) == "1") {
    EXPECT_EQ(notStarted, kLater);
  }

  // The summary counts what the lines say.
  const std::vector<std::string> lines = Lines(err);
  ASSERT_FALSE(lines.empty());
  std::string expected = "converted " + std::to_string(converted) +
                         (converted == 1 ? " input" : " inputs") + "( \\(.*\\))? in [0-9.:]+( s)?" +
                         "; 1 interrupted";
  if (notStarted > 0) expected += "; " + std::to_string(notStarted) + " not started";
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex(expected)))
      << lines.back() << " against " << expected;
  EXPECT_EQ(EntriesIn(tmp / "out"), static_cast<size_t>(converted + 1))
      << "a.wav, the folder b and the WAV files of the later inputs converted";
}

// quenby test reports an interrupted run the same way: one --json line for every input, the
// archive under way "interrupted" with the entries it tested, the rest "not-started".
TEST(InterruptedTest, EveryInputIsToldOnce) {
  TempDir tmp;
  const PcmFormat stereo{2, 16, 44100};
  const Bytes small = EncodeStream(MakeMusic(stereo, 4410), OptionsFor(stereo, 2));
  const Bytes entry = EncodeStream(MakeMusic(stereo, 44100), OptionsFor(stereo, 2));
  ASSERT_TRUE(WriteFileBytes(tmp / "a.nwa", small));
  const int entries = 400;
  ASSERT_TRUE(
      WriteFileBytes(tmp / "b.nwk", BuildArchive(kNwkRecord, std::vector<Bytes>(entries, entry))));
  ASSERT_TRUE(WriteFileBytes(tmp / "c.nwa", small));
  ProcessOptions options;
  options.cwd = tmp.path();
  options.environment = {"TMPDIR=" + tmp.path()};
  options.stderrFile = tmp / "err.txt";
  options.stdoutFile = tmp / "out.json";
  RunningProcess quenby({kQuenby, "test", "-j", "1", "--json", "a.nwa", "b.nwk", "c.nwa"}, options);
  ASSERT_TRUE(quenby.Started());
  // a.nwa's plain line comes when it has been tested: b.nwk is under way then.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (TextOf(tmp / "err.txt").find("[1/3] a.nwa") == std::string::npos && !quenby.Exited() &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  quenby.Signal(SIGINT);
  const ProcessResult r = quenby.Wait();
  const std::vector<std::string> json = Lines(TextOf(tmp / "out.json"));
  ASSERT_EQ(json.size(), 3u) << TextOf(tmp / "err.txt");
  EXPECT_EQ(nlohmann::json::parse(json[0])["result"], "ok");
  const nlohmann::json b = nlohmann::json::parse(json[1]);
  if (b["result"] == "ok") GTEST_SKIP() << "the archive was tested before the signal came";
  if (b["result"] == "not-started") {
    // The signal came between the inputs (a slow build can take that long to open the
    // archive): then nothing after it begins either.
    EXPECT_EQ(r.exitCode, 130);
    EXPECT_TRUE(b["reason"].is_null()) << b;
    EXPECT_EQ(nlohmann::json::parse(json[2])["result"], "not-started");
    return;
  }
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_EQ(b["result"], "interrupted");
  EXPECT_EQ(b["reason"]["kind"], "interrupted");
  EXPECT_NE(b["reason"]["message"].get<std::string>().find(" of 400 entries tested"),
            std::string::npos)
      << b;
  EXPECT_EQ(nlohmann::json::parse(json[2])["result"], "not-started");
  EXPECT_NE(TextOf(tmp / "err.txt").find(" of 400 entries, interrupted\n"), std::string::npos)
      << TextOf(tmp / "err.txt");
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedReport,
                         ::testing::Values(SignalCase{"CtrlC_j1", SIGINT, "1", 130},
                                           SignalCase{"SIGTERM_j1", SIGTERM, "1", 143},
                                           SignalCase{"CtrlC_j4", SIGINT, "4", 130},
                                           SignalCase{"SIGTERM_j4", SIGTERM, "4", 143}),
                         [](const ::testing::TestParamInfo<SignalCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace quenby::test
