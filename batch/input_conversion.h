#pragma once
// One input of a batch, converted by its kind: the progress updates before each output, the
// cancel checks after each archive entry is read, and the outputs. Independent of every other
// input except through `total` and the ui, so inputs can be converted one by one or side by
// side (each call makes its own temporary file).

#include <cstdint>

#include "batch/batch_convert.h"
#include "batch/batch_ui.h"
#include "nwa/conversion_options.h"

namespace quenby {

enum class InputOutcome {
  kSkipped,    // an extension of no kind we convert: nothing done, nothing reported
  kConverted,  // every output made (or the archive stopped early, by a cancel or a short entry)
  kFailed,     // to be listed once among the failed inputs
};

// `total` is the progress total, raised for each archive that opens by its entries less one.
InputOutcome ConvertInput(const BatchItem& item, BatchUi& ui, int32_t& total,
                          const ConversionOptions& options);

}  // namespace quenby
