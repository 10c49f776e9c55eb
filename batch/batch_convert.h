#pragma once
// One whole batch: every input name of the list, by its extension, to WAV files, folders of WAV
// files or folders of OGG files; failures collected and reported at the end.

#include <cstdint>
#include <string>
#include <vector>

#include "batch/batch_ui.h"

namespace quenby {

struct BatchRequest {
  std::vector<std::string> names;  // file names without folder, in list order
  std::string inputFolder;
  std::string outputFolder;
};

struct BatchResult {
  std::string failureList;           // each failed name followed by "\n", in order of failure
  std::vector<std::string> failures; // the same names, one element each
  bool cancelled = false;
  int32_t outputs = 0;               // outputs attempted (progress updates made)
};

BatchResult BatchConvert(const BatchRequest& request, BatchUi& ui);

}  // namespace quenby
