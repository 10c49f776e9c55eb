#pragma once
// How a batch may use the machine: one value handed from the front end to the driver and on to
// every conversion. The defaults are the Windows program's: one input after the other on the
// calling thread, each stream decoded by the plain block loop.

#include "nwa/conversion_options.h"

namespace quenby {

struct BatchOptions {
  // Inputs converted side by side; 0 or 1 converts them one after the other.
  unsigned workers = 1;
  // What each conversion of the batch may use.
  ConversionOptions conversion;
  // Read every archive's index before the first output, so that the totals are known from the
  // start (BatchUi::OnPlanned) and the progress total never grows. The Windows program leaves it
  // off: its total grows as each archive opens.
  bool countEntries = false;
  // Skip (as InputOutcome::kSkipped) every input whose outputs all exist already.
  bool noClobber = false;
  // Bytes of archive entries that inputs converted side by side may hold at once; 0: the
  // default, 1 GiB or a quarter of the physical memory, whichever is smaller. An entry larger
  // than the budget is converted while nothing else is held.
  uint64_t memoryBudget = 0;
};

// `workers` inputs side by side, each conversion with the defaults.
inline BatchOptions SideBySide(unsigned workers) {
  BatchOptions options;
  options.workers = workers;
  return options;
}

}  // namespace quenby
