#pragma once
// The page's list of inputs as the worker hands it over: "folder\tname\n" lines, one per input,
// every output into one folder.

#include <vector>

#include "batch/batch_convert.h"

namespace quenby::web {

std::vector<BatchItem> ParseItems(const char* list, const char* outputFolder);

}  // namespace quenby::web
