#include "batch/batch_convert.h"

#include "batch/batch_end.h"
#include "batch/batch_plan.h"
#include "batch/input_conversion.h"

namespace quenby {

BatchResult BatchConvert(const BatchRequest& request, BatchUi& ui) {
  std::vector<BatchItem> items;
  items.reserve(request.names.size());
  for (const std::string& name : request.names) {
    items.push_back(BatchItem{request.inputFolder, name, request.outputFolder});
  }
  return BatchConvertItems(items, ui);
}

BatchResult BatchConvertItems(const std::vector<BatchItem>& items, BatchUi& ui,
                              const BatchOptions& options) {
  BatchResult result;
  if (items.empty()) return result;  // nothing to show, not even a progress display

  // Every output path is decided before the first is written.
  const BatchPlan plan = PlanBatch(items, options);
  ui.OnPlan(plan);
  if (plan.counted) ui.OnPlanned(plan.totals);
  BatchProgress progress;
  progress.total = plan.StartTotal();
  ui.Begin(progress.total);
  const InputContext context{plan, options.conversion, nullptr};
  size_t i = 0;
  for (; i < items.size(); ++i) {
    // A cancel request is taken in only by a progress update, so the output that update
    // announced has been made; the batch stops before the next input.
    if (ui.IsCancelled()) break;
    InputResult done = ConvertInput(items[i], i, ui, progress, context);
    if (done.outcome == InputOutcome::kFailed) AddFailure(result, items, i, done.why);
    ui.OnInputDone(i, done.outcome, done.why);
  }
  // The inputs the cancel request left untouched are told too.
  for (; i < items.size(); ++i) ui.OnInputDone(i, NotStartedOutcome(plan, i), Failure{});
  EndBatch(result, ui);
  return result;
}

}  // namespace quenby
