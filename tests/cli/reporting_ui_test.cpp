#include "cli/reporting_ui.h"

#include "batch/batch_plan.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/path.h"
#include "tests/support/temp_dir.h"

namespace quenby::cli {
namespace {

TEST(FailureText, NamesTheInputAsTheUserWroteItAndOtherFilesAsTheyAre) {
  // The failure's path equals the item's path, "./in/a.nwa", so the text shows the user's spelling
  // "in/a.nwa" instead, and names it once even when the last argument asks for the input in front.
  const Failure own = MakeFailure(FailureKind::kHeader, "./in/a.nwa", "bad header");
  EXPECT_EQ(FailureText("in/a.nwa", "./in/a.nwa", own, false), "in/a.nwa: bad header");
  EXPECT_EQ(FailureText("in/a.nwa", "./in/a.nwa", own, true), "in/a.nwa: bad header");
  const Failure output = MakeFailure(FailureKind::kOutputCreate, "out/a.wav", "cannot create");
  // While the batch runs the failure speaks for itself; the closing list leads with the input.
  EXPECT_EQ(FailureText("in/a.nwa", "./in/a.nwa", output, false), "out/a.wav: cannot create");
  EXPECT_EQ(FailureText("in/a.nwa", "./in/a.nwa", output, true),
            "in/a.nwa: out/a.wav: cannot create");
  // A name with a line feed or an escape cannot break the lines or drive the terminal.
  const Failure weird = MakeFailure(FailureKind::kHeader, "x\n\x1b.nwa", "bad header");
  EXPECT_EQ(FailureText("x\n\x1b.nwa", "x\n\x1b.nwa", weird, true), "x\\n\\x1b.nwa: bad header");
}

// Drops a carriage return before each line feed, so files written in text mode compare equal
// across platforms. Text after the last line feed is not returned, so a line counts only once it
// is ended.
std::vector<std::string> LinesOf(const std::string& path) {
  const std::vector<unsigned char> bytes = test::ReadFileBytes(path);
  std::vector<std::string> lines;
  std::string line;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  return lines;
}

// The lines of one batch as the driver tells its inputs done: in list order, missing INPUTs in
// their place, each archive with the entry files it made.
TEST(ReportingUi, OneLinePerInputInTheOrderOfTheCommandLine) {
  test::TempDir dir;
  CliOptions options;
  options.inputs = {"a.nwa", "gone.nwa", "b.nwk", "c.txt", "late.nwk"};
  options.json = true;
  InputList list;
  list.items = {BatchItem{"", "a.nwa", "out"}, BatchItem{"", "b.nwk", "out"},
                BatchItem{"", "c.txt", "out"}};
  list.itemPaths = {"a.nwa", "b.nwk", "c.txt"};
  list.itemInput = {0, 2, 3};
  list.missing = {1, 4};

  const std::string errPath = dir / "err.txt", outPath = dir / "out.txt";
  std::FILE* err = std::fopen(errPath.c_str(), "w");
  std::FILE* out = std::fopen(outPath.c_str(), "w");
  ASSERT_TRUE(err && out);
  TerminalUi terminal(err, ProgressStyle::kNone);
  ReportingUi ui(terminal, options, list, err, out);
  // The outputs are named by the batch's plan, as the conversion writes them.
  const BatchPlan plan = PlanBatch(list.items, BatchOptions{});
  ui.OnPlan(plan);
  const std::string a = "a.nwa", b = "b.nwk";
  ui.UpdateProgress(ProgressEvent{a, 0, 1, 3});
  ui.OnInputDone(0, InputOutcome::kConverted, Failure{});
  for (int32_t entry = 0; entry < 3; ++entry) ui.UpdateProgress(ProgressEvent{b, 1, 2 + entry, 5});
  const Failure why = MakeFailure(FailureKind::kOutputWrite, "out/b/b_002.wav", "cannot write", 0);
  ui.OnInputDone(1, InputOutcome::kFailed, why);
  ui.OnInputDone(2, InputOutcome::kSkipped, Failure{});
  ui.FinishInputs();
  BatchResult result;
  result.failedItems = {1};
  result.failures = {InputFailure{1, why}};
  ui.PrintClosingList(result);
  std::fclose(err);
  std::fclose(out);

  const std::vector<std::string> json = LinesOf(outPath);
  ASSERT_EQ(json.size(), 5u);
  std::vector<nlohmann::json> parsed;
  for (const std::string& line : json) parsed.push_back(nlohmann::json::parse(line));
  const std::string sep(1, kPathSeparator);
  EXPECT_EQ(parsed[0]["input"], "a.nwa");
  EXPECT_EQ(parsed[0]["outputs"], nlohmann::json::array({"out" + sep + "a.wav"}));
  EXPECT_EQ(parsed[1]["input"], "gone.nwa");
  EXPECT_EQ(parsed[1]["result"], "missing");
  EXPECT_EQ(parsed[2]["result"], "failed");
  EXPECT_EQ(parsed[2]["reason"]["kind"], "output-write");
  // The two entries before the one that failed.
  EXPECT_EQ(parsed[2]["outputs"], nlohmann::json::array({"out" + sep + "b" + sep + "b_000.wav",
                                                         "out" + sep + "b" + sep + "b_001.wav"}));
  EXPECT_EQ(parsed[3]["result"], "skipped");
  EXPECT_EQ(parsed[4]["input"], "late.nwk");

  // stderr: the failures as they come, then the closing list.
  EXPECT_EQ(LinesOf(errPath), (std::vector<std::string>{
                                  "quenby: gone.nwa: no such file or folder",
                                  "quenby: out/b/b_002.wav: cannot write",
                                  "quenby: late.nwk: no such file or folder",
                                  "quenby: gone.nwa: no such file or folder",
                                  "quenby: b.nwk: out/b/b_002.wav: cannot write",
                                  "quenby: late.nwk: no such file or folder",
                              }));
}

}  // namespace
}  // namespace quenby::cli
