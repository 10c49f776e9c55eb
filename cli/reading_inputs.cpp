/*
 * Flattens the INPUT arguments into one list for the reading verbs, in command-line order.
 * ExpandInputs sorts what it finds into separate lists, and ReadingInputs merges them again by
 * INPUT number. What is missing or unreadable keeps its place as an entry with its Failure already
 * filled in.
 */
#include "cli/reading_inputs.h"

#include <cstdio>

#include "cli/input_list.h"
#include "cli/terminal.h"

namespace quenby::cli {

std::vector<ReadingInput> ReadingInputs(const CliOptions& options) {
  std::vector<ReadingInput> inputs;
  // Only a lone "-" means standard input; among several INPUTs it goes to ExpandInputs like any
  // other name.
  if (options.inputs.size() == 1 && options.inputs[0] == "-") {
    inputs.push_back(ReadingInput{"-", InputKind::kNwa, true, false, {}});
    return inputs;
  }
  const InputList list = ExpandInputs(options.inputs, "", options.recursive);
  size_t item = 0, missing = 0, unreadable = 0;
  // The three indexes only move forward, so each list must be in INPUT order: an entry out of turn
  // would stop its index and lose those behind it. If input 0 is a folder with two files and input
  // 1 is missing, the result is both files, then the failure.
  for (size_t input = 0; input < options.inputs.size(); ++input) {
    if (missing < list.missing.size() && list.missing[missing] == input) {
      const int error = missing < list.missingErrors.size() ? list.missingErrors[missing] : 0;
      std::string detail = MissingReason(error);
      inputs.push_back(ReadingInput{options.inputs[input], InputKind::kOther, false, true,
                                    MakeFailure(FailureKind::kInputUnreadable,
                                                options.inputs[input], std::move(detail))});
      ++missing;
    }
    for (; item < list.items.size() && list.itemInput[item] == input; ++item) {
      inputs.push_back(
          ReadingInput{list.itemPaths[item], KindOf(list.items[item].name), false, false, {}});
    }
    for (; unreadable < list.unreadableFolders.size() &&
           list.unreadableFolders[unreadable].input == input;
         ++unreadable) {
      const UnreadableFolder& folder = list.unreadableFolders[unreadable];
      inputs.push_back(ReadingInput{folder.path, InputKind::kOther, false, true,
                                    MakeFailure(FailureKind::kInputUnreadable, folder.path,
                                                "cannot read this folder", folder.error)});
    }
  }
  return inputs;
}

std::string ReadingUsageError(const CliOptions& options) {
  if (options.inputs.size() == 1 && options.inputs[0] == "-" && IsTerminal(stdin)) {
    return "refusing to read an NWA stream from a terminal";
  }
  return {};
}

std::string ShownName(const ReadingInput& input) {
  return input.standardInput ? "standard input" : input.path;
}

}  // namespace quenby::cli
