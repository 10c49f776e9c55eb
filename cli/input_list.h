#pragma once
// The INPUTs of the command line as the batch driver's items: a file is one item, a folder its
// .nwa, .nwk and .ovk files in byte order of their names, or with -r every such file below it in
// byte order of the paths below the folder. Inputs that do not exist are kept beside the items,
// at their place, so that failures can be reported in the order given.

#include <cstddef>
#include <string>
#include <vector>

#include "batch/batch_convert.h"

namespace quenby::cli {

// A folder whose entries could not be read, and the system's reason.
struct UnreadableFolder {
  std::string path;
  int error = 0;
  size_t input = 0;  // the number of the INPUT it is or lies below
};

struct InputList {
  std::vector<BatchItem> items;
  // For each item, its path as the user would name it: the INPUT itself for a file, the folder
  // joined with the name for a file found in a folder.
  std::vector<std::string> itemPaths;
  // For each item, the number of the INPUT it came from.
  std::vector<size_t> itemInput;
  // INPUTs that name nothing that exists (numbers into the INPUT list, ascending), and for each
  // the system's reason (ENOENT, or ELOOP for a loop of links, ...).
  std::vector<size_t> missing;
  std::vector<int> missingErrors;
  // INPUTs that are folders holding no sound file (numbers, ascending); not those in or below
  // which a folder could not be read, whose files are not known.
  std::vector<size_t> emptyFolders;
  // Folder INPUTs and folders below a -r INPUT that could not be read, in the order met.
  std::vector<UnreadableFolder> unreadableFolders;
};

// `outputFolder` empty: every item's outputs go into the folder of its input. `recursive`: a
// folder stands for every sound file below it, and with an output folder each item's outputs
// go into the output folder's copy of the item's place below the INPUT (in/ch01/a.nwa with
// -o out: out/ch01). Links to folders are not followed; links to files are taken as files.
InputList ExpandInputs(const std::vector<std::string>& inputs, const std::string& outputFolder,
                       bool recursive = false);

// Creates every items' output folder that is missing, parents first: the driver makes an
// archive's own folder but not the folders it goes into. True when all exist now; a folder
// that could not be made fails its inputs later, each with the reason.
bool CreateItemOutputFolders(const InputList& list);

// What the user is told about the INPUT that names nothing, with the system's reason `error`:
// "a.nwa: no such file or folder", "loop.nwa: Too many levels of symbolic links".
std::string MissingText(const std::string& input, int error);
// The same without the name: "no such file or folder", "Too many levels of symbolic links".
std::string MissingReason(int error);

// "in/locked: cannot read this folder: Permission denied", escaped for the terminal.
std::string UnreadableFolderText(const UnreadableFolder& folder);

// Splits a file path into its folder (with its trailing separator, "" for a bare name) and its
// name.
void SplitPath(const std::string& path, std::string& folder, std::string& name);

}  // namespace quenby::cli
