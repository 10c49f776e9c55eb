#include "batch/batch_convert.h"

#include <limits>

#include "batch/batch_end.h"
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

  BatchProgress progress;
  progress.total = items.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())
                       ? std::numeric_limits<int32_t>::max()
                       : static_cast<int32_t>(items.size());
  ui.Begin(progress.total);
  for (size_t i = 0; i < items.size(); ++i) {
    // A cancel request is taken in only by a progress update, so the output that update
    // announced has been made; the batch stops before the next input.
    if (ui.IsCancelled()) break;
    InputResult done = ConvertInput(items[i], i, ui, progress, options.conversion);
    if (done.outcome == InputOutcome::kFailed) AddFailure(result, items, i, done.why);
    ui.OnInputDone(i, done.outcome, done.why);
  }
  EndBatch(result, ui);
  return result;
}

}  // namespace quenby
