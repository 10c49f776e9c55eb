#pragma once
// The INPUTs of the verbs that only read (info, test), in the order given: each file, each sound
// file found in a folder, the INPUT "-" (an NWA stream on standard input), and the INPUTs that
// name nothing, at their place.

#include <string>
#include <vector>

#include "batch/input_kind.h"
#include "cli/options.h"
#include "platform/failure.h"

namespace quenby::cli {

struct ReadingInput {
  std::string path;  // as the user would name it; "-" for standard input
  InputKind kind = InputKind::kOther;
  bool standardInput = false;
  bool missing = false;  // names nothing that exists, or a folder that cannot be read
  Failure listed;        // then: why, as the user is told it
};

// With -r a folder stands for every sound file below it; a folder in or below an INPUT that
// cannot be read is an input of its own, which fails with the system's reason.
std::vector<ReadingInput> ReadingInputs(const CliOptions& options);

// The usage errors of a reading verb that need a look at the terminal (exit 2): the INPUT "-" on
// a terminal.
// Empty when there is none.
std::string ReadingUsageError(const CliOptions& options);

// How a reading verb names a file in its messages: "standard input" for "-".
std::string ShownName(const ReadingInput& input);

}  // namespace quenby::cli
