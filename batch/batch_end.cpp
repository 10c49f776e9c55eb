/*
 * Keeps a batch's failure records in step with one another and closes the batch: background
 * removals finish first, then the cancel state is read, the display goes and the report is shown.
 */
#include "batch/batch_end.h"

#include <utility>

#include "platform/background_removal.h"

namespace quenby {

void AddFailure(BatchResult& result, const std::vector<BatchItem>& items, size_t index,
                Failure why) {
  result.failureList += items[index].name;
  result.failureList += '\n';
  result.failedItems.push_back(index);
  result.failures.push_back(InputFailure{index, std::move(why)});
}

InputOutcome NotStartedOutcome(const BatchPlan& plan, size_t index) {
  return plan.inputs[index].action == PlannedAction::kSkip ? InputOutcome::kSkipped
                                                           : InputOutcome::kNotStarted;
}

void EndBatch(BatchResult& result, BatchUi& ui) {
  // The old files that outputs replaced are gone before the batch reports its end.
  FinishBackgroundRemovals();
  result.cancelled = ui.IsCancelled();
  ui.End();
  BatchReport kind = BatchReport::kNone;
  // Failures outrank a cancel. Each one adds at least its line feed, so the list is non-empty even
  // for an empty name.
  if (!result.failureList.empty()) {
    kind = BatchReport::kFailures;
  } else if (!result.cancelled) {
    kind = BatchReport::kDone;
  }
  ui.Report(kind, result.failureList);
}

}  // namespace quenby
