#pragma once
// The INPUTs of the command line as the batch driver's items: a file is one item, a folder its
// .nwa, .nwk and .ovk files in byte order of their names. Inputs that do not exist are kept
// beside the items, at their place, so that failures can be reported in the order given.

#include <cstddef>
#include <string>
#include <vector>

#include "batch/batch_convert.h"

namespace quenby::cli {

struct InputList {
  std::vector<BatchItem> items;
  // For each item, its path as the user would name it: the INPUT itself for a file, the folder
  // joined with the name for a file found in a folder.
  std::vector<std::string> itemPaths;
  // For each item, the number of the INPUT it came from.
  std::vector<size_t> itemInput;
  // INPUTs that name nothing that exists (numbers into the INPUT list, ascending).
  std::vector<size_t> missing;
  // INPUTs that are folders holding no sound file (numbers, ascending).
  std::vector<size_t> emptyFolders;
};

// `outputFolder` empty: every item's outputs go into the folder of its input.
InputList ExpandInputs(const std::vector<std::string>& inputs, const std::string& outputFolder);

// Splits a file path into its folder (with its trailing separator, "" for a bare name) and its
// name.
void SplitPath(const std::string& path, std::string& folder, std::string& name);

}  // namespace quenby::cli
