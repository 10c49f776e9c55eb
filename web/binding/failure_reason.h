#pragma once
// Why one input of the page's batch failed, as the page shows it: a stable kind name (what the
// page and its tests branch on) and a text for people.

#include <string>

#include "batch/batch_convert.h"
#include "platform/failure.h"

namespace quenby::web {

struct FailureReason {
  std::string kind;    // FailureKindName() of the failure's kind ("offset-table")
  std::string reason;  // Failure::Describe(), with the page's own names for its files
};

// The page's words for the failure `why` of input `item`. The core names the files it was given,
// which in the page are places in its file system ("/in/3/a.nwa", "/out/a.wav"); people know
// them by their own names ("a.nwa", "a.wav"), so those stand in their place.
FailureReason ReasonForFailedInput(const BatchItem& item, const Failure& why);

}  // namespace quenby::web
