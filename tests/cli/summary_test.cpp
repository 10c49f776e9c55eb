/*
 * Pins the exact wording of the closing summary, and when quiet mode still shows it, using
 * hand-filled tallies.
 */
#include "cli/summary.h"

#include <gtest/gtest.h>

namespace quenby::cli {
namespace {

TEST(FormatSummary, NamesWhatWasDoneAndLeavesOutWhatIsZero) {
  const struct {
    // Filled by position, so reordering RunTally's fields changes what each row means. Rows that
    // stop at the flag leave the last two counts at their defaults, and a set flag then gives a
    // bare "interrupted" instead of "1 interrupted; 6 not started".
    RunTally tally;
    const char* line;
  } cases[] = {
      {{12, 3, 140, 1'234'000'000, 2, 1, 2.34, false},
       "converted 12 inputs (3 archives, 140 entries, 1.2 GB) in 2.3 s; 2 failed; 1 skipped"},
      {{1, 0, 0, 512, 0, 0, 0.04, false}, "converted 1 input (512 B) in 0.0 s"},
      {{1, 1, 1, 2000, 0, 0, 75, false}, "converted 1 input (1 archive, 1 entry, 2.0 kB) in 1:15"},
      {{0, 0, 0, 0, 3, 0, 0.1, false}, "converted 0 inputs in 0.1 s; 3 failed"},
      {{0, 0, 0, 0, 0, 2, 0.1, false}, "converted 0 inputs in 0.1 s; 2 skipped"},
      {{2, 1, 17, 0, 0, 0, 5, true},
       "converted 2 inputs (1 archive, 17 entries) in 5.0 s; interrupted"},
      // The inputs an interruption cut off or never began are named, never "converted".
      {{3, 0, 0, 0, 0, 0, 1.2, true, 1, 6},
       "converted 3 inputs in 1.2 s; 1 interrupted; 6 not started"},
      {{0, 0, 0, 0, 1, 0, 0.3, true, 1, 0}, "converted 0 inputs in 0.3 s; 1 interrupted; 1 failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSummary(c.tally), c.line);
}

TEST(ShowSummary, QuietKeepsItOnlyWhenTheRunNeedsALook) {
  // The one skipped input shows that skipping alone does not override quiet.
  RunTally fine{3, 0, 0, 10, 0, 1, 1, false};
  EXPECT_TRUE(ShowSummary(fine, false));
  EXPECT_FALSE(ShowSummary(fine, true));
  RunTally failed = fine;
  failed.failed = 1;
  EXPECT_TRUE(ShowSummary(failed, true));
  // Copied from fine, not failed, so the flag alone must bring the summary back.
  RunTally interrupted = fine;
  interrupted.interrupted = true;
  EXPECT_TRUE(ShowSummary(interrupted, true));
}

}  // namespace
}  // namespace quenby::cli
