#pragma once
// Why one input of the page's batch failed, as the page shows it: a stable kind name (what the
// page and its tests branch on) and a text for people.

#include <cstddef>
#include <string>

#include "batch/batch_convert.h"

namespace quenby::web {

struct FailureReason {
  std::string kind;    // a FailureKindName(), or "failed" while the batch tells only that it failed
  std::string reason;  // what went wrong, for people, as the command line words it
};

// The reason for the failed input `index` (into the batch's items) of `result`. The batch now
// reports a failed input by its index alone, so this is the one place that turns what the batch
// reports into the page's kind and text.
FailureReason ReasonForFailedInput(const BatchResult& result, const std::vector<BatchItem>& items,
                                   size_t index);

}  // namespace quenby::web
