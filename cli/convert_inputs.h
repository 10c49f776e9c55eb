#pragma once
// The one place where the command line hands its inputs to the batch driver.

#include "batch/batch_convert.h"
#include "batch/batch_ui.h"
#include "cli/input_list.h"
#include "cli/options.h"

namespace quenby::cli {

BatchResult ConvertInputs(const InputList& inputs, const CliOptions& options, BatchUi& ui);

}  // namespace quenby::cli
