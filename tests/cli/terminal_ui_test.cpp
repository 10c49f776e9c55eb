#include "cli/terminal_ui.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/progress_line.h"
#include "cli/terminal.h"
#include "tests/support/temp_dir.h"

namespace quenby::cli {
namespace {

TEST(ProgressTexts, SizesInDecimalUnitsAndTimes) {
  const struct {
    int64_t bytes;
    const char* text;
  } sizes[] = {{0, "0 B"},
               {-5, "0 B"},
               {999, "999 B"},
               {1000, "1.0 kB"},
               {1550, "1.6 kB"},
               {999949, "999.9 kB"},
               {999950, "1.0 MB"},
               {1234567890, "1.2 GB"},
               {3'000'000'000'000, "3.0 TB"},
               {INT64_MAX, "9.2 EB"}};
  for (const auto& c : sizes) EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;

  const struct {
    double seconds;
    const char* duration;
    const char* clock;
  } times[] = {{0, "0.0 s", "0:00"},
               {-1, "0.0 s", "0:00"},
               {2.34, "2.3 s", "0:02"},
               {59.9, "59.9 s", "1:00"},
               {59.96, "1:00", "1:00"},
               {65.4, "1:05", "1:05"},
               {3599.6, "1:00:00", "1:00:00"},
               {3723, "1:02:03", "1:02:03"},
               {360000, "100:00:00", "100:00:00"}};
  for (const auto& c : times) {
    EXPECT_EQ(FormatDuration(c.seconds), c.duration) << c.seconds;
    EXPECT_EQ(FormatClock(c.seconds), c.clock) << c.seconds;
  }
}

ProgressState Planned(int32_t inputs, int32_t archives, int32_t outputs, int64_t bytes) {
  ProgressState s;
  s.planned = true;
  s.totals = {inputs, archives, outputs, bytes};
  return s;
}

TEST(FormatBarLine, ShowsFilesOutputsBytesSpeedAndTimeLeft) {
  ProgressState s = Planned(12, 3, 310, 1'200'000'000);
  s.inputsDone = 4;
  s.outputsDone = 140;
  s.bytesDone = 480'000'000;
  s.seconds = 6;
  s.name = "voice/b.nwk";
  // 40 % of the bytes in 6 s: 80 MB/s, 9 s for the other 60 %.
  EXPECT_EQ(FormatBarLine(s, 120),
            "[########------------]  40%  4/12 files  140/310 outputs  0.5/1.2 GB  80.0 MB/s  "
            "0:09 left  voice/b.nwk");
  // Without archives the outputs are the files; before half a second no speed.
  ProgressState nwa = Planned(4, 0, 4, 4000);
  nwa.inputsDone = 1;
  nwa.outputsDone = 1;
  nwa.bytesDone = 1000;
  nwa.seconds = 0.2;
  nwa.name = "a.nwa";
  EXPECT_EQ(FormatBarLine(nwa, 80), "[#####---------------]  25%  1/4 files  1.0/4.0 kB  a.nwa");
  // A plan without bytes (a driver that does not tell them) goes by the outputs.
  ProgressState noBytes = Planned(2, 1, 10, 0);
  noBytes.outputsDone = 5;
  noBytes.seconds = 10;
  EXPECT_EQ(FormatBarLine(noBytes, 80),
            "[##########----------]  50%  0/2 files  5/10 outputs  0:10 left");
}

TEST(FormatBarLine, WithoutAPlanTheGrowingTotalNeverShowsLessThanIsDone) {
  ProgressState s;
  s.inputTotal = 3;
  s.outputTotal = 3;
  s.outputsDone = 5;  // archives opened since
  s.inputsDone = 2;
  s.seconds = 2;
  s.bytesDone = 2'000'000;
  s.name = "x.nwk";
  // No time left: the total may grow yet.
  EXPECT_EQ(FormatBarLine(s, 100),
            "[####################] 100%  2/3 files  5/5 outputs  2.0 MB  1.0 MB/s  x.nwk");
  ProgressState none;
  EXPECT_EQ(FormatBarLine(none, 80), "[--------------------]   0%  0/0 files  0/0 outputs");
}

TEST(FormatBarLine, StaysInsideTheTerminalLineDroppingTheLeastUsefulPartsFirst) {
  ProgressState s = Planned(345, 20, 9000, 5'000'000'000);
  s.inputsDone = 12;
  s.outputsDone = 800;
  s.bytesDone = 1'000'000'000;
  s.seconds = 10;
  s.name = std::string(200, 'n') + "z";
  for (int width : {1, 2, 10, 30, 40, 60, 80, 120, 300}) {
    const std::string line = FormatBarLine(s, width);
    EXPECT_LE(line.size(), static_cast<size_t>(width > 1 ? width - 1 : 0)) << width;
    if (width >= 40 && width <= 120) {
      EXPECT_EQ(line.size(), static_cast<size_t>(width - 1)) << width;
      EXPECT_EQ(line.substr(line.size() - 4), "nnnz") << "the name's end takes the rest";
      EXPECT_NE(line.find("  ...n"), std::string::npos) << line;
    }
  }
  // At 60 columns the counts of outputs and bytes have gone; the time left stays.
  const std::string narrow = FormatBarLine(s, 60);
  EXPECT_EQ(narrow.find("outputs"), std::string::npos) << narrow;
  EXPECT_NE(narrow.find("0:40 left"), std::string::npos) << narrow;
  EXPECT_EQ(narrow.rfind("[####----------------]  20%", 0), 0u) << narrow;
}

TEST(FormatBarLine, NeverPrintsControlCharactersOrHalfCharacters) {
  ProgressState s = Planned(1, 0, 1, 0);
  // A file name may hold a line feed or an escape; it must not break the redraw.
  s.name =
      "a\nb\x1b"
      "c.nwa";
  EXPECT_EQ(FormatBarLine(s, 80), "[--------------------]   0%  0/1 files  a\\nb\\x1bc.nwa");
  // "音" is three bytes in UTF-8; a cut must not split it.
  s.name.clear();
  for (int i = 0; i < 40; ++i) s.name += "\xe9\x9f\xb3";
  const std::string line = FormatBarLine(s, 58);
  const std::string shown = line.substr(line.find("files  ") + 7);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown.substr(0, 3), "...");
  EXPECT_EQ((shown.size() - 3) % 3, 0u);
  EXPECT_GT(shown.size(), 12u);
  EXPECT_LE(line.size(), 57u);
}

TEST(FormatPlainLine, OneLineForEachInput) {
  EXPECT_EQ(FormatPlainLine(3, 12, "voices.nwk", true, 40, false), "[3/12] voices.nwk: 40 entries");
  EXPECT_EQ(FormatPlainLine(1, 1, "one.ovk", true, 1, false), "[1/1] one.ovk: 1 entry");
  EXPECT_EQ(FormatPlainLine(4, 12, "in/a.nwa", false, 1, false), "[4/12] in/a.nwa");
  EXPECT_EQ(FormatPlainLine(5, 12, "c\x1b.nwa", false, 0, true), "[5/12] c\\x1b.nwa: failed");
  EXPECT_EQ(FormatPlainLine(6, 5, "x.nwa", false, 1, false), "[6/6] x.nwa");
  // Cut off by an interruption: how far it got, never "converted".
  EXPECT_EQ(FormatInterruptedLine(4, 12, "b.nwk", true, 26, 50),
            "[4/12] b.nwk: 26 of 50 entries, interrupted");
  EXPECT_EQ(FormatInterruptedLine(4, 12, "one.ovk", true, 0, 1),
            "[4/12] one.ovk: 0 of 1 entry, interrupted");
  EXPECT_EQ(FormatInterruptedLine(2, 3, "b.nwk", true, 7, -1),
            "[2/3] b.nwk: 7 entries, interrupted");
  EXPECT_EQ(FormatInterruptedLine(1, 3, "a.nwa", false, 0, 1), "[1/3] a.nwa: interrupted");
}

TEST(ChooseProgressStyle, BarOnlyOnATerminalThatIsNotDumbUnlessForced) {
  const struct {
    ProgressMode mode;
    bool quiet, terminal;
    const char* term;
    ProgressStyle style;
  } cases[] = {
      {ProgressMode::kAuto, false, true, "xterm-256color", ProgressStyle::kBar},
      {ProgressMode::kAuto, false, true, nullptr, ProgressStyle::kBar},  // a Windows console
      {ProgressMode::kAuto, false, true, "dumb", ProgressStyle::kPlain},
      {ProgressMode::kAuto, false, false, "xterm", ProgressStyle::kPlain},
      {ProgressMode::kPlain, false, true, "xterm", ProgressStyle::kPlain},
      {ProgressMode::kBar, false, false, "dumb", ProgressStyle::kBar},
      {ProgressMode::kBar, true, true, "xterm", ProgressStyle::kNone},
      {ProgressMode::kAuto, true, false, nullptr, ProgressStyle::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseProgressStyle(c.mode, c.quiet, c.terminal, c.term), c.style)
        << static_cast<int>(c.mode) << c.quiet << c.terminal << (c.term ? c.term : "(unset)");
  }
}

// A driver's sequence played into the display, on a clock the test moves.
class DisplayTest : public ::testing::Test {
 protected:
  std::string Run(ProgressStyle style, bool planned, double secondsPerOutput) {
    const std::string path = m_dir / "err.txt";
    std::FILE* stream = std::fopen(path.c_str(), "wb");
    EXPECT_NE(stream, nullptr);
    TerminalUi ui(
        stream, style, &m_names, [this] { return m_now; }, 100);
    // a.nwa (1000 bytes), b.nwk of three entries (2000 each), c.nwa that fails, d.txt skipped.
    if (planned) ui.OnPlanned({3, 1, 5, 8000});
    ui.Begin(4);
    auto update = [&](size_t item, int32_t done, int32_t total, int64_t bytes) {
      ui.UpdateProgress({m_names[item], item, done, total, bytes});
      m_now += secondsPerOutput;
    };
    update(0, 1, planned ? 5 : 4, 1000);
    ui.OnInputDone(0, InputOutcome::kConverted, Failure{});
    for (int32_t e = 0; e < 3; ++e) update(1, 2 + e, planned ? 5 : 6, 2000);
    ui.OnInputDone(1, InputOutcome::kConverted, Failure{});
    ui.WriteLine("quenby: c.nwa: bad header");
    update(2, 5, planned ? 5 : 6, 1000);
    ui.OnInputDone(2, InputOutcome::kFailed, MakeFailure(FailureKind::kHeader, "c.nwa", "x"));
    ui.OnInputDone(3, InputOutcome::kSkipped, Failure{});
    ui.End();
    m_tally = ui.Tally();
    std::fclose(stream);
    const std::vector<unsigned char> bytes = test::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }

  // The bar lines drawn, in order: each begins at a carriage return and ends where the rest of
  // the line is cleared (by a control sequence, or by blanks where there is none).
  static std::vector<std::string> Bars(const std::string& out) {
    std::vector<std::string> bars;
    for (size_t at = out.find("\r["); at != std::string::npos; at = out.find("\r[", at + 1)) {
      std::string bar = out.substr(at + 1, out.find_first_of("\r\n", at + 1) - at - 1);
      if (bar.ends_with("\x1b[K")) bar.resize(bar.size() - 3);
      while (bar.ends_with(" ")) bar.pop_back();
      bars.push_back(bar);
    }
    return bars;
  }
  // `out` from `at` back to the carriage return before it holds nothing but the clearing.
  static bool ClearedBefore(const std::string& out, size_t at) {
    if (at < 2 || out[at - 1] != '\r') return false;
    const size_t from = out.rfind('\r', at - 2);
    if (from == std::string::npos) return false;
    const std::string between = out.substr(from + 1, at - 1 - (from + 1));
    return between == ClearToEndOfLine() || between.find_first_not_of(' ') == std::string::npos;
  }

  test::TempDir m_dir;
  std::vector<std::string> m_names = {"in/a.nwa", "in/b.nwk", "in/c.nwa", "in/d.txt"};
  double m_now = 1000;
  RunTally m_tally;
};

TEST_F(DisplayTest, PlainLinesCarryNoControlSequence) {
  for (bool planned : {true, false}) {
    // Without a plan the count is of the list, which holds the skipped d.txt too.
    const std::string n = planned ? "3]" : "4]";
    const std::string out = Run(ProgressStyle::kPlain, planned, 0.5);
    EXPECT_EQ(out, "[1/" + n + " in/a.nwa\n" + "[2/" + n + " in/b.nwk: 3 entries\n" +
                       "quenby: c.nwa: bad header\n" + "[3/" + n + " in/c.nwa: failed\n")
        << planned;
  }
}

TEST_F(DisplayTest, TheBarOnlyMovesForwardAndIsErasedAtTheEnd) {
  const std::string out = Run(ProgressStyle::kBar, true, 0.5);
  const std::vector<std::string> bars = Bars(out);
  ASSERT_GE(bars.size(), 5u) << out;
  EXPECT_EQ(bars[0], "[--------------------]   0%  0/3 files  0/5 outputs  0.0/8.0 kB  in/a.nwa");
  int last = -1;
  for (const std::string& bar : bars) {
    const int filled = static_cast<int>(bar.find_first_not_of('#', 1)) - 1;
    EXPECT_GE(filled, last) << bar;
    last = filled;
    EXPECT_EQ(bar.find("/5 outputs"), bar.find(" outputs") - 2) << "a total that grows: " << bar;
  }
  // The failure line stands on a line of its own, the bar drawn again below it.
  const size_t failure = out.find("quenby: c.nwa: bad header\n\r[");
  ASSERT_NE(failure, std::string::npos) << out;
  EXPECT_TRUE(ClearedBefore(out, failure)) << out;
  // Erased at the end: the cursor at the start of an empty line.
  ASSERT_TRUE(out.ends_with("\r")) << out;
  EXPECT_TRUE(ClearedBefore(out, out.size())) << out;
  EXPECT_EQ(m_tally.converted, 2);
  EXPECT_EQ(m_tally.archives, 1);
  EXPECT_EQ(m_tally.entries, 3);
  EXPECT_EQ(m_tally.bytes, 7000);
  EXPECT_EQ(m_tally.failed, 1);
  EXPECT_EQ(m_tally.skipped, 1);
  EXPECT_DOUBLE_EQ(m_tally.seconds, 2.5);
}

TEST_F(DisplayTest, AFastBatchIsRedrawnAtMostTenTimesASecond) {
  // 5 outputs in 0.05 s: the first draw, the line after the failure message, nothing more.
  const std::string out = Run(ProgressStyle::kBar, true, 0.01);
  EXPECT_EQ(Bars(out).size(), 2u) << out;
  // Nothing drawn at all without a display.
  EXPECT_EQ(Run(ProgressStyle::kNone, true, 0.01), "quenby: c.nwa: bad header\n");
  EXPECT_EQ(m_tally.converted, 2);
}

}  // namespace
}  // namespace quenby::cli
