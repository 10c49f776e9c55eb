#include "cli/convert_inputs.h"

#include "batch/parallel_batch.h"
#include "nwa/conversion_threads.h"
#include "platform/heap.h"

namespace quenby::cli {

namespace {

// Processors the side-by-side inputs leave idle go to the blocks of each stream: one input on
// sixteen processors decodes on sixteen threads, sixteen inputs each on one.
int ThreadsPerConversion(unsigned workers, size_t inputs) {
  if (inputs == 0 || workers <= inputs) return 1;
  return static_cast<int>(workers / inputs);
}

// The settings are the process's; the converter leaves them as it found them.
class ScopedConversionSettings {
 public:
  explicit ScopedConversionSettings(int threads)
      : threads_(ConversionThreads()), batchedWrites_(BatchedWrites()) {
    SetConversionThreads(threads);
    SetBatchedWrites(true);
  }
  ~ScopedConversionSettings() {
    SetConversionThreads(threads_);
    SetBatchedWrites(batchedWrites_);
  }
  ScopedConversionSettings(const ScopedConversionSettings&) = delete;
  ScopedConversionSettings& operator=(const ScopedConversionSettings&) = delete;

 private:
  int threads_;
  bool batchedWrites_;
};

}  // namespace

BatchResult ConvertInputs(const InputList& inputs, const CliOptions& options, BatchUi& ui) {
  const unsigned workers = options.jobs != 0 ? options.jobs : DefaultWorkerCount();
  const ScopedConversionSettings settings(ThreadsPerConversion(workers, inputs.items.size()));
  if (workers > 1) PrepareHeapForThreads();
  return ParallelBatchConvertItems(inputs.items, ui, workers);
}

}  // namespace quenby::cli
