#pragma once
// A batch with several inputs converted side by side, for the command line. Outputs, the failure
// list and its order, and the closing report are those of BatchConvertItems: inputs are taken in
// list order, each worker converts whole inputs (with its own temporary file), and the results
// are put together in list order at the end. The batch is planned first (batch_plan.h): an input
// whose output an earlier one owns is refused, and inputs whose outputs only a case-insensitive
// file system would see as one go to one worker, one after the other in list order. The archive
// entries held in memory at once are bounded by BatchOptions::memoryBudget (memory_budget.h).
// The Windows program keeps calling BatchConvert on its one thread.

#include <vector>

#include "batch/batch_convert.h"
#include "batch/batch_ui.h"

namespace quenby {

// The number of inputs to convert at once when the user does not say: one per processor.
unsigned DefaultWorkerCount();

// `options.workers` 0 or 1, or a single item, is exactly BatchConvertItems. The ui sees the calls
// of a serial run: each input's progress updates are held back until it and every input before it
// are done. Its UpdateProgress and IsCancelled may be called from any worker, one call at a time;
// Begin, End and Report from the calling thread only. A cancel request stops the taking of new
// inputs; those under way finish.
BatchResult ParallelBatchConvertItems(const std::vector<BatchItem>& items, BatchUi& ui,
                                      const BatchOptions& options);

}  // namespace quenby
