/*
 * Finds the numbered files of a folder that are to become archive entries. FolderStem derives the
 * name they must begin with, EntryNumberOf judges a single file name against stem, number and
 * extension, and ListFolderEntries applies that to the whole folder and returns the matches in
 * number order. Files with another extension are passed over, while one with the right extension
 * and a wrong name stops the listing, so no entry is left out silently.
 */
#include "pack/folder_entries.h"

#include <algorithm>
#include <limits>

#include "pack/full_path.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace quenby {

bool FolderStem(const std::string& folder, std::string& stem) {
  std::string path = folder;
#ifdef _WIN32
  // Windows takes both separators; '/' is never the second byte of a double-byte character.
  for (char& c : path) {
    if (c == '/') c = kPathSeparator;
  }
#endif
  while (path.size() > 1 && EndsWithSeparator(path)) path.pop_back();
  std::string name = path.substr(FileNameStart(path));
  // A path such as "." has no name to use as a stem, so the name is taken from the absolute path
  // it leads to.
  if (name.empty() || name == "." || name == "..") {
    std::string full;
    if (!FullPath(path, full)) return false;
    while (full.size() > 1 && EndsWithSeparator(full)) full.pop_back();
    name = full.substr(FileNameStart(full));
    // Even a full path may have no last name, as with a root folder; then there is no stem.
    if (name.empty() || name == "." || name == "..") return false;
  }
  stem = std::move(name);
  return true;
}

// Gives nullopt for another extension, -1 for a name that breaks the pattern, else the number:
// with stem "bgm" and extension ".wav", "bgm_012.wav" gives 12.
std::optional<int32_t> EntryNumberOf(std::string_view name, std::string_view stem,
                                     std::string_view extension) {
  if (!EqualsIgnoreCase(FindExtension(name), extension)) return std::nullopt;
  const std::string_view base = name.substr(0, name.size() - extension.size());
  // The length test comes first, as it keeps base[stem.size()] inside the name.
  if (base.size() < stem.size() + 1 || !EqualsIgnoreCase(base.substr(0, stem.size()), stem) ||
      base[stem.size()] != '_') {
    return -1;
  }
  const std::string_view digits = base.substr(stem.size() + 1);
  if (digits.size() < 3) return -1;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    // Tested after every digit, so value stays below 2^31 * 10 and cannot overflow 64 bits however
    // long the digits run.
    if (value > std::numeric_limits<int32_t>::max()) return -1;
  }
  // "%03d": three digits at least, and no zero in front of a number that needs more.
  if (digits.size() > 3 && digits[0] == '0') return -1;
  return static_cast<int32_t>(value);
}

Failure ListFolderEntries(const std::string& folder, const std::string& stem,
                          std::string_view extension, std::vector<FolderEntry>& entries) {
  entries.clear();
  std::vector<std::string> names;
  if (!ListFiles(folder.c_str(), names)) {
    return MakeFailure(FailureKind::kInputUnreadable, folder, "cannot list the folder");
  }
  // Sorting by name makes the file named in a failure independent of the order in which the system
  // lists the folder.
  std::sort(names.begin(), names.end());
  const std::string pattern = stem + "_NNN" + std::string(extension);
  for (std::string& name : names) {
    const std::optional<int32_t> number = EntryNumberOf(name, stem, extension);
    if (!number) continue;
    if (*number < 0) {
      return MakeFailure(FailureKind::kIndex, folder,
                         name + " does not fit the pattern " + pattern +
                             " (NNN: the entry number, three digits at least)");
    }
    FolderEntry entry;
    entry.number = *number;
    entry.path = folder;
    AddTrailingSeparator(entry.path);
    entry.path += name;
    // The name is moved only after the path has been built from it.
    entry.name = std::move(name);
    entries.push_back(std::move(entry));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const FolderEntry& a, const FolderEntry& b) { return a.number < b.number; });
  // Equal numbers are neighbours after the sort. They can occur because stem and extension ignore
  // case: "BGM_001.wav" and "bgm_001.wav" are both entry 1. Gaps between numbers are accepted
  // here.
  for (size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].number == entries[i - 1].number) {
      return MakeFailure(FailureKind::kIndex, folder,
                         entries[i - 1].name + " and " + entries[i].name + " are both entry " +
                             std::to_string(entries[i].number));
    }
  }
  return {};
}

}  // namespace quenby
