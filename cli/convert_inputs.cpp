#include "cli/convert_inputs.h"

#include "batch/parallel_batch.h"
#include "platform/heap.h"

namespace quenby::cli {

namespace {

// Processors the side-by-side inputs leave idle go to the blocks of each stream: one input on
// sixteen processors decodes on sixteen threads, sixteen inputs each on one.
int ThreadsPerConversion(unsigned workers, size_t inputs) {
  if (inputs == 0 || workers <= inputs) return 1;
  return static_cast<int>(workers / inputs);
}

}  // namespace

BatchResult ConvertInputs(const InputList& inputs, const CliOptions& options, BatchUi& ui) {
  BatchOptions batch;
  batch.workers = options.jobs != 0 ? options.jobs : DefaultWorkerCount();
  batch.conversion.threads = ThreadsPerConversion(batch.workers, inputs.items.size());
  // The page cache takes large writes faster; the threaded loop writes whole batches anyway.
  batch.conversion.batchedWrites = true;
  // An output that replaces a file does not wait while the file system frees the old one.
  batch.conversion.replacedFiles = ReplacedFile::kRemoveInBackground;
  // Every archive's index is read before the first output: the totals are known from the start
  // and the progress only moves forward.
  batch.countEntries = true;
  batch.noClobber = options.noClobber;
  batch.memoryBudget = options.memoryBudget;
  batch.conversion.format = options.format;
  batch.conversion.flacLevel = options.flacLevel.value_or(5);
  if (batch.workers > 1) PrepareHeapForThreads();
  return ParallelBatchConvertItems(inputs.items, ui, batch);
}

}  // namespace quenby::cli
