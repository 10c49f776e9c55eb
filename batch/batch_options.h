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
};

// `workers` inputs side by side, each conversion with the defaults.
inline BatchOptions SideBySide(unsigned workers) {
  BatchOptions options;
  options.workers = workers;
  return options;
}

}  // namespace quenby
