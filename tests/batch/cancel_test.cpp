// A cancel request reaches the driver only through a progress update, so the output that update
// announced is still made; the driver sees the request after the next archive entry is read or at
// the start of the next input.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch_convert.h"
#include "platform/fs.h"
#include "tests/batch/batch_fixture.h"

namespace quenby::test {
namespace {

using Names = std::vector<std::string>;

struct CancelCase {
  int atUpdate;  // the update that takes in the request
  Names outFiles, bFiles, cFiles;
  bool bFolder, cFolder;
  BatchReport report;
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << "cancel at update " << c.atUpdate; }

class CancelTest : public BatchTest, public ::testing::WithParamInterface<CancelCase> {
 protected:
  // The worked example: updates a.nwa, b.nwk x3, c.ovk x2; d.txt gets none.
  void WriteExample() {
    WriteInput("a.nwa", StoredNwa(20, 1));
    WriteInput("b.nwk",
               BuildArchive(kNwkRecord, {StoredNwa(5, 2), StoredNwa(5, 3), StoredNwa(5, 4)}));
    WriteInput("c.ovk", BuildArchive(kOvkRecord, {{1, 2, 3}, {4, 5}}));
    WriteInput("d.txt", {'d'});
  }
};

TEST_P(CancelTest, AnnouncedOutputIsMadeThenTheBatchEnds) {
  const CancelCase& c = GetParam();
  WriteExample();
  RecordingUi ui;
  ui.cancelAtUpdate = c.atUpdate;
  const BatchResult result = Run({"a.nwa", "b.nwk", "c.ovk", "d.txt"}, ui);

  EXPECT_EQ(ui.updates.size(), static_cast<size_t>(c.atUpdate < 7 ? c.atUpdate : 6));
  EXPECT_EQ(FilesIn(OutFolder()), c.outFiles);
  EXPECT_EQ(IsFolder(Out("b").c_str()), c.bFolder);
  EXPECT_EQ(IsFolder(Out("c").c_str()), c.cFolder);
  EXPECT_EQ(FilesIn(Out("b")), c.bFiles);
  EXPECT_EQ(FilesIn(Out("c")), c.cFiles);
  EXPECT_EQ(result.cancelled, c.atUpdate < 7);
  EXPECT_EQ(result.failureList, "");
  ASSERT_GE(ui.calls.size(), 2u);
  EXPECT_EQ(ui.calls[ui.calls.size() - 2], "End");
  EXPECT_EQ(ui.reports, 1);
  EXPECT_EQ(ui.reportKind, c.report);
  // The temporary file of b.nwk is gone however the archive ended (checked after every test).
}

const Names kB3 = {"b_000.wav", "b_001.wav", "b_002.wav"};

INSTANTIATE_TEST_SUITE_P(
    EveryUpdate, CancelTest,
    ::testing::Values(
        CancelCase{1, {"a.wav"}, {}, {}, false, false, BatchReport::kNone},
        CancelCase{2, {"a.wav"}, {"b_000.wav"}, {}, true, false, BatchReport::kNone},
        CancelCase{3, {"a.wav"}, {"b_000.wav", "b_001.wav"}, {}, true, false, BatchReport::kNone},
        CancelCase{4, {"a.wav"}, kB3, {}, true, false, BatchReport::kNone},
        CancelCase{5, {"a.wav"}, kB3, {"c_000.ogg"}, true, true, BatchReport::kNone},
        CancelCase{6, {"a.wav"}, kB3, {"c_000.ogg", "c_001.ogg"}, true, true, BatchReport::kNone},
        // Pressed during the last output: no update follows to take the press in.
        CancelCase{7, {"a.wav"}, kB3, {"c_000.ogg", "c_001.ogg"}, true, true, BatchReport::kDone}));

// Every input is told done once, in list order: an archive cut off between two entries is
// interrupted (the entries before stay), the inputs after the cancel are not started, an input
// of no kind we convert stays skipped.
TEST_F(CancelTest, EveryInputIsToldWhatBecameOfIt) {
  constexpr InputOutcome C = InputOutcome::kConverted, I = InputOutcome::kInterrupted,
                         N = InputOutcome::kNotStarted, S = InputOutcome::kSkipped;
  const struct {
    int atUpdate;
    InputOutcome a, b, c;
  } cases[] = {
      {1, C, N, N}, {2, C, I, N}, {3, C, I, N},
      {4, C, C, N},  // during b's last entry: nothing of b is left unwritten
      {5, C, C, I}, {6, C, C, C}, {7, C, C, C},
  };
  for (const auto& c : cases) {
    WriteExample();
    RecordingUi ui;
    ui.cancelAtUpdate = c.atUpdate;
    const BatchResult result = Run({"a.nwa", "b.nwk", "c.ovk", "d.txt"}, ui);
    auto reason = [](InputOutcome outcome) {
      return outcome == InputOutcome::kInterrupted ? FailureKind::kInterrupted : FailureKind::kNone;
    };
    EXPECT_EQ(ui.doneInputs, (std::vector<DoneInput>{{0, c.a, reason(c.a)},
                                                     {1, c.b, reason(c.b)},
                                                     {2, c.c, reason(c.c)},
                                                     {3, S, FailureKind::kNone}}))
        << "cancel at update " << c.atUpdate;
    // The Windows program's report is as before: an interrupted input is no failure.
    EXPECT_EQ(result.failureList, "") << "cancel at update " << c.atUpdate;
  }
}

TEST_F(CancelTest, FailuresAreStillReportedAfterACancel) {
  WriteInput("bad.nwa", {1, 2, 3});
  WriteInput("a.nwa", StoredNwa(20));
  WriteInput("b.nwk", BuildArchive(kNwkRecord, {StoredNwa(5, 2)}));
  RecordingUi ui;
  ui.cancelAtUpdate = 2;
  const BatchResult result = Run({"a.nwa", "b.nwk", "bad.nwa"}, ui);
  // bad.nwa comes after the cancel and is never tried.
  EXPECT_EQ(result.failureList, "");
  EXPECT_FALSE(PathExists(Out("bad.wav").c_str()));
  EXPECT_EQ(ui.reportKind, BatchReport::kNone);

  RecordingUi second;
  second.cancelAtUpdate = 2;
  const BatchResult failed = Run({"bad.nwa", "a.nwa", "b.nwk"}, second);
  EXPECT_TRUE(failed.cancelled);
  EXPECT_EQ(failed.failureList, "bad.nwa\n");
  EXPECT_EQ(second.reportKind, BatchReport::kFailures);
  EXPECT_EQ(second.reportText, "bad.nwa\n");
  EXPECT_EQ(second.calls.back(), "Report failures");
}

TEST_F(CancelTest, CancelledArchiveEntryIsReadButNotWritten) {
  // Seen after an entry is read: when that entry is the archive's last, nothing is left unwritten
  // and the batch still ends before the next input.
  WriteInput("c.ovk", BuildArchive(kOvkRecord, {{1}, {2}}));
  WriteInput("e.ovk", BuildArchive(kOvkRecord, {{3}}));
  RecordingUi ui;
  ui.cancelAtUpdate = 1;
  int checksAtUpdate = -1;
  ui.onUpdate = [&](int, const ProgressUpdate&) { checksAtUpdate = ui.cancelChecks; };
  Run({"c.ovk", "e.ovk"}, ui);
  EXPECT_EQ(FilesIn(Out("c")), Names{"c_000.ogg"});
  EXPECT_FALSE(PathExists(Out("e").c_str()));
  // One check at the start of c.ovk and one after its first entry, before the update; one after
  // the second entry is read ends the archive, and the start of e.ovk ends the batch.
  EXPECT_EQ(checksAtUpdate, 2);
}

}  // namespace
}  // namespace quenby::test
