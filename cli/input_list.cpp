#include "cli/input_list.h"

#include <algorithm>
#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

#include "batch/input_kind.h"
#include "cli/escape.h"
#include "cli/folder_entries.h"
#include "cli/output_folder.h"
#include "platform/failure.h"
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

namespace {

// std::string compares as char, which may be signed; byte order wants unsigned.
bool ByteLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

// `relative` (a folder's path below `folder`, "" for `folder` itself) joined to `folder`.
std::string Below(const std::string& folder, const std::string& relative) {
  return relative.empty() ? folder : JoinForDisplay(folder, relative);
}

// A sound file below a -r INPUT: its folder relative to the INPUT ("" for the INPUT itself).
struct FoundFile {
  std::string relativeFolder;
  std::string name;
  std::string sortKey;  // the path below the INPUT, with '/' between names on every system
};

// Depth-first through `folder` (`relative` below the INPUT, `key` the same with '/'). Links to
// folders are not in `folders` (folder_entries.h), so a link loop cannot make it endless.
void WalkFolder(const std::string& folder, const std::string& relative, const std::string& key,
                size_t input, std::vector<FoundFile>& found,
                std::vector<UnreadableFolder>& unreadable) {
  FolderEntries entries;
  if (!ListFolder(folder, entries)) unreadable.push_back({folder, entries.error, input});
  for (std::string& name : entries.files) {
    if (KindOf(name) == InputKind::kOther) continue;
    std::string sortKey = key + name;
    found.push_back({relative, std::move(name), std::move(sortKey)});
  }
  for (const std::string& sub : entries.folders) {
    WalkFolder(JoinForDisplay(folder, sub), JoinForDisplay(relative, sub), key + sub + "/", input,
               found, unreadable);
  }
}

}  // namespace

InputList ExpandInputs(const std::vector<std::string>& inputs, const std::string& outputFolder,
                       bool recursive) {
  InputList list;
  auto add = [&](size_t input, const std::string& folder, const std::string& name,
                 std::string shownPath) {
    list.items.push_back(BatchItem{folder, name, outputFolder});
    list.itemPaths.push_back(std::move(shownPath));
    list.itemInput.push_back(input);
  };

  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string& input = inputs[i];
    if (recursive && !input.empty() && IsFolder(input.c_str())) {
      std::vector<FoundFile> found;
      const size_t unreadableBefore = list.unreadableFolders.size();
      WalkFolder(input, "", "", i, found, list.unreadableFolders);
      const bool complete = list.unreadableFolders.size() == unreadableBefore;
      // The whole tree in byte order of the paths below the INPUT: a folder's files and
      // subfolders stay together, and the order is the same on every file system.
      std::sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) {
        return ByteLess(a.sortKey, b.sortKey);
      });
      if (found.empty() && complete) list.emptyFolders.push_back(i);
      for (const FoundFile& f : found) {
        const std::string folder = Below(input, f.relativeFolder);
        list.items.push_back(BatchItem{folder, f.name,
                                       outputFolder.empty()
                                           ? std::string()
                                           : Below(outputFolder, f.relativeFolder)});
        list.itemPaths.push_back(JoinForDisplay(folder, f.name));
        list.itemInput.push_back(i);
      }
    } else if (!input.empty() && IsFolder(input.c_str())) {
      FolderEntries entries;
      const bool complete = ListFolder(input, entries);
      if (!complete) list.unreadableFolders.push_back({input, entries.error, i});
      std::vector<std::string>& names = entries.files;
      names.erase(std::remove_if(names.begin(), names.end(),
                                 [](const std::string& n) {
                                   return KindOf(n) == InputKind::kOther;
                                 }),
                  names.end());
      std::sort(names.begin(), names.end(), ByteLess);
      if (names.empty() && complete) list.emptyFolders.push_back(i);
      for (const std::string& name : names) add(i, input, name, JoinForDisplay(input, name));
    } else if (int error = 0; !input.empty() && PathExists(input.c_str(), error)) {
      std::string folder, name;
      SplitPath(input, folder, name);
      add(i, folder, name, input);
    } else {
      list.missing.push_back(i);
      list.missingErrors.push_back(error);
    }
  }
  return list;
}

std::string MissingReason(int error) {
  // Nothing there, or a link to nothing: the words every message of ours uses.
  if (error == 0 || error == ENOENT) return "no such file or folder";
#ifdef _WIN32
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return "no such file or folder";
  }
#endif
  return SystemErrorText(error);
}

std::string MissingText(const std::string& input, int error) {
  return input + ": " + MissingReason(error);
}

std::string UnreadableFolderText(const UnreadableFolder& folder) {
  std::string text = EscapedText(folder.path);
  text += ": cannot read this folder";
  if (folder.error != 0) {
    text += ": ";
    text += EscapedText(SystemErrorText(folder.error));
  }
  return text;
}

bool CreateItemOutputFolders(const InputList& list) {
  bool all = true;
  const std::string* made = nullptr;  // the items of one folder come together
  for (const BatchItem& item : list.items) {
    if (item.outputFolder.empty() || (made && *made == item.outputFolder)) continue;
    made = &item.outputFolder;
    if (!CreateFolderTree(item.outputFolder)) all = false;
  }
  return all;
}

}  // namespace quenby::cli
