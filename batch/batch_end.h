#pragma once
// What every way of running a batch (one input after the other, or side by side) does with a
// failed input and at the end, so that both report exactly alike.

#include <cstddef>

#include "batch/batch_convert.h"
#include "batch/batch_plan.h"
#include "batch/batch_ui.h"
#include "platform/failure.h"

namespace quenby {

// Lists input `index` once among the failures: its name and a line feed, and its reason.
void AddFailure(BatchResult& result, const std::vector<BatchItem>& items, size_t index,
                Failure why);

// What becomes of input `index` when a cancel request came before it was begun: kNotStarted, or
// kSkipped when the plan skips it anyway.
InputOutcome NotStartedOutcome(const BatchPlan& plan, size_t index);

// Removes the progress display and shows the closing report: the failures when there are any
// (also after a cancel), "done" when the batch ran to its end, nothing when it was cancelled.
void EndBatch(BatchResult& result, BatchUi& ui);

}  // namespace quenby
