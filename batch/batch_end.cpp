#include "batch/batch_end.h"

namespace quenby {

void AddFailure(BatchResult& result, const std::vector<BatchItem>& items, size_t index) {
  result.failureList += items[index].name;
  result.failureList += '\n';
  result.failedItems.push_back(index);
}

void EndBatch(BatchResult& result, BatchUi& ui) {
  result.cancelled = ui.IsCancelled();
  ui.End();
  BatchReport kind = BatchReport::kNone;
  if (!result.failureList.empty()) {
    kind = BatchReport::kFailures;
  } else if (!result.cancelled) {
    kind = BatchReport::kDone;
  }
  ui.Report(kind, result.failureList);
}

}  // namespace quenby
