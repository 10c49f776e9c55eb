#include "cli/convert_inputs.h"

#include "batch/parallel_batch.h"
#include "nwa/conversion_threads.h"

namespace quenby::cli {

namespace {

// Processors the side-by-side inputs leave idle go to the blocks of each stream: one input on
// sixteen processors decodes on sixteen threads, sixteen inputs each on one.
int ThreadsPerConversion(unsigned workers, size_t inputs) {
  if (inputs == 0 || workers <= inputs) return 1;
  return static_cast<int>(workers / inputs);
}

// The setting is the process's; the converter leaves it as it found it.
class ScopedConversionThreads {
 public:
  explicit ScopedConversionThreads(int threads) : previous_(ConversionThreads()) {
    SetConversionThreads(threads);
  }
  ~ScopedConversionThreads() { SetConversionThreads(previous_); }
  ScopedConversionThreads(const ScopedConversionThreads&) = delete;
  ScopedConversionThreads& operator=(const ScopedConversionThreads&) = delete;

 private:
  int previous_;
};

}  // namespace

BatchResult ConvertInputs(const InputList& inputs, const CliOptions& options, BatchUi& ui) {
  const unsigned workers = options.jobs != 0 ? options.jobs : DefaultWorkerCount();
  const ScopedConversionThreads threads(ThreadsPerConversion(workers, inputs.items.size()));
  return ParallelBatchConvertItems(inputs.items, ui, workers);
}

}  // namespace quenby::cli
