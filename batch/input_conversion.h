#pragma once
// One input of a batch, converted by its kind: the progress updates before each output, the
// cancel checks after each archive entry is read, and the outputs. Independent of every other
// input except through the progress numbers and the ui, so inputs can be converted one by one or
// side by side (each call makes its own temporary file).

#include <cstddef>
#include <cstdint>

#include "batch/batch_convert.h"
#include "batch/batch_plan.h"
#include "batch/batch_ui.h"
#include "nwa/conversion_options.h"
#include "platform/failure.h"

namespace quenby {

// The numbers of the progress updates, carried from one input to the next.
struct BatchProgress {
  int32_t total = 0;  // raised for each archive that opens by its entries less one
  int32_t done = 0;   // updates made so far
};

struct InputResult {
  InputOutcome outcome = InputOutcome::kSkipped;
  Failure why;  // set when the outcome is kFailed
};

class MemoryBudget;

// What every input of one batch shares.
struct InputContext {
  const BatchPlan& plan;
  const ConversionOptions& conversion;
  MemoryBudget* memory = nullptr;  // inputs side by side: the bound on the entries held at once
};

// `index` is the item's place in the list, handed on to the progress updates; the plan's entry
// for it says whether it is converted at all.
InputResult ConvertInput(const BatchItem& item, size_t index, BatchUi& ui, BatchProgress& progress,
                         const InputContext& context);

}  // namespace quenby
