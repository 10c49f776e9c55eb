#include "cli/convert_inputs.h"

#include "batch/parallel_batch.h"

namespace quenby::cli {

BatchResult ConvertInputs(const InputList& inputs, const CliOptions& options, BatchUi& ui) {
  const unsigned workers = options.jobs != 0 ? options.jobs : DefaultWorkerCount();
  return ParallelBatchConvertItems(inputs.items, ui, workers);
}

}  // namespace quenby::cli
