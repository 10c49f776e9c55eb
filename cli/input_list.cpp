/*
 * Turns the inputs as typed into one flat list of files for the batch. ExpandInputs takes them in
 * order: a folder is listed, filtered by kind and sorted, another existing path is split into
 * folder and name, and the rest are noted as missing.
 */
#include "cli/input_list.h"

#include <algorithm>

#include "batch/input_kind.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace quenby::cli {

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const size_t start = FileNameStart(path);
  name = path.substr(start);
  folder = path.substr(0, start);  // the driver adds a separator only where none is
}

// On Windows, C: and a.nwa give C:a.nwa, since a separator would name the root instead of the
// drive's current folder.
static std::string JoinForDisplay(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (EndsWithSeparator(folder) || (kPathSeparator == '\\' && folder.back() == ':')) {
    return folder + name;
  }
  return folder + kPathSeparator + name;
}

InputList ExpandInputs(const std::vector<std::string>& inputs, const std::string& outputFolder) {
  InputList list;
  // The three lists grow together, so one index serves them all. A file, a missing name and a
  // folder with two sound files give itemInput 0, 2, 2 and missing 1.
  auto add = [&](size_t input, const std::string& folder, const std::string& name,
                 std::string shownPath) {
    list.items.push_back(BatchItem{folder, name, outputFolder});
    list.itemPaths.push_back(std::move(shownPath));
    list.itemInput.push_back(input);
  };

  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string& input = inputs[i];
    if (!input.empty() && IsFolder(input.c_str())) {
      std::vector<std::string> names;
      ListFiles(input.c_str(), names);
      names.erase(std::remove_if(names.begin(), names.end(),
                                 [](const std::string& n) {
                                   return KindOf(n) == InputKind::kOther;
                                 }),
                  names.end());
      // std::string compares as char, which may be signed; byte order wants unsigned.
      std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) {
                                              // Byte 0xC3 has to count as 195, behind z (122); as
                                              // a signed char it would be -61 and come first.
                                              return static_cast<unsigned char>(x) <
                                                     static_cast<unsigned char>(y);
                                            });
      });
      // Tested after the filter, so a folder with only other files counts as empty too.
      if (names.empty()) list.emptyFolders.push_back(i);
      for (const std::string& name : names) add(i, input, name, JoinForDisplay(input, name));
    } else if (!input.empty() && PathExists(input.c_str())) {
      std::string folder, name;
      // A file named outright becomes an item whatever its kind.
      SplitPath(input, folder, name);
      add(i, folder, name, input);
    } else {
      list.missing.push_back(i);
    }
  }
  return list;
}

}  // namespace quenby::cli
