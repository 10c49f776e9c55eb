/*
 * Joins the two separate results of ExpandInputs, files found and INPUTs that name nothing, into
 * one list by INPUT number, and handles the INPUT "-" apart from both.
 */
#include "cli/reading_inputs.h"

#include <cstdio>

#include "cli/input_list.h"
#include "cli/terminal.h"

namespace quenby::cli {

std::vector<ReadingInput> ReadingInputs(const CliOptions& options) {
  std::vector<ReadingInput> inputs;
  // Only a lone "-" means standard input; beside other INPUTs it goes through ExpandInputs like
  // any name.
  if (options.inputs.size() == 1 && options.inputs[0] == "-") {
    inputs.push_back(ReadingInput{"-", InputKind::kNwa, true, false});
    return inputs;
  }
  const InputList list = ExpandInputs(options.inputs, "");
  size_t item = 0, missing = 0;
  // Neither cursor moves back, so missing and itemInput must both ascend. With missing {1} and
  // itemInput {0, 2, 2}, the result is one file, the missing INPUT, then two files.
  for (size_t input = 0; input < options.inputs.size(); ++input) {
    if (missing < list.missing.size() && list.missing[missing] == input) {
      inputs.push_back(ReadingInput{options.inputs[input], InputKind::kOther, false, true});
      ++missing;
    }
    for (; item < list.items.size() && list.itemInput[item] == input; ++item) {
      inputs.push_back(ReadingInput{list.itemPaths[item], KindOf(list.items[item].name)});
    }
  }
  return inputs;
}

std::string ReadingUsageError(const CliOptions& options) {
  if (options.recursive)
    return "-r/--recursive: not available yet for " + std::string(SpecOf(options.verb).name);
  if (options.inputs.size() == 1 && options.inputs[0] == "-" && IsTerminal(stdin)) {
    return "refusing to read an NWA stream from a terminal";
  }
  return {};
}

std::string ShownName(const ReadingInput& input) {
  return input.standardInput ? "standard input" : input.path;
}

}  // namespace quenby::cli
