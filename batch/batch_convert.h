#pragma once
// One whole batch: every input name of the list, by its extension, to WAV files, folders of WAV
// files or folders of OGG files; failures collected and reported at the end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "batch/batch_ui.h"
#include "platform/failure.h"

namespace quenby {

// The Windows program's shape of a batch: names of one folder, one output folder.
struct BatchRequest {
  std::vector<std::string> names;  // file names without folder, in list order
  std::string inputFolder;
  std::string outputFolder;  // empty: the outputs go into the input folder
};

// One input of a general batch (the command line may name files of several folders).
struct BatchItem {
  std::string inputFolder;
  std::string name;          // file name without folder
  std::string outputFolder;  // empty: the outputs go into the input folder
};

// Why one input failed.
struct InputFailure {
  size_t item;  // index into the batch's list
  Failure why;
};

struct BatchResult {
  std::string failureList;             // each failed name followed by "\n", in order of failure
  std::vector<size_t> failedItems;     // indices of the failed inputs, in order of failure
  std::vector<InputFailure> failures;  // the same inputs with their reasons, in the same order
  bool cancelled = false;
  // Inputs side by side: the most bytes of archive entries held in memory at once.
  uint64_t peakEntryBytes = 0;
};

// Before the first output the batch is planned (batch_plan.h): every output path is decided,
// and an input whose output an earlier input owns, or whose output is an input itself, fails
// with kConflict without being touched.
BatchResult BatchConvert(const BatchRequest& request, BatchUi& ui);
BatchResult BatchConvertItems(const std::vector<BatchItem>& items, BatchUi& ui,
                              const BatchOptions& options = {});

}  // namespace quenby
