/*
 * Turns the names of a folder's numbered files into entry numbers and back, and lists those files
 * in order. ParseEntryName is the one judge of a name: EntryNumberOf reduces its verdict to a
 * number or -1, and EntryNameFault runs it again to put the verdict into words. ListFolderEntries
 * puts each name through the first and, at a misfit, takes its message from the second. The stem
 * they compare with is what FolderStem yields.
 */
#include "pack/folder_entries.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/fs.h"
#include "platform/full_path.h"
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
  // "." and ".." name a place, not a folder, so the stem has to come from the resolved path.
  if (name.empty() || name == "." || name == "..") {
    std::string full;
    if (!FullPath(path, full)) return false;
    while (full.size() > 1 && EndsWithSeparator(full)) full.pop_back();
    name = full.substr(FileNameStart(full));
    if (name.empty() || name == "." || name == "..") return false;
  }
  stem = std::move(name);
  return true;
}

namespace {

// Why a name with the extension is no entry's name, if it is not.
enum class NameFault { kNone, kStem, kNotDigits, kFewDigits, kZeroInFront, kTooLarge };

// `base` is the name without its extension. `value` is the number the digits spell, as far as
// they are digits and fit.
NameFault ParseEntryName(std::string_view base, std::string_view stem, int64_t& value) {
  value = 0;
  // The length test comes first because it makes base[stem.size()] a valid index. With the stem
  // VOICE, "voice_007" passes and "VOICE007" fails for want of the underscore.
  if (base.size() < stem.size() + 1 || !EqualsIgnoreCase(base.substr(0, stem.size()), stem) ||
      base[stem.size()] != '_') {
    return NameFault::kStem;
  }
  const std::string_view digits = base.substr(stem.size() + 1);
  if (digits.empty()) return NameFault::kNotDigits;
  // The whole text is checked before any of it is converted, so "12x" is kNotDigits and leaves the
  // value at 0.
  for (char c : digits) {
    if (c < '0' || c > '9') return NameFault::kNotDigits;
  }
  for (char c : digits) {
    value = value * 10 + (c - '0');
    // Tested after each digit, so the value never grows past what int64_t holds, however long the
    // name is.
    if (value > std::numeric_limits<int32_t>::max()) return NameFault::kTooLarge;
  }
  // "%03d": three digits at least, and no zero in front of a number that needs more.
  if (digits.size() < 3) return NameFault::kFewDigits;
  // "007" and "1000" pass, "0007" does not. The value is already complete here, which lets
  // EntryNameFault show the right name, VOICE_007.
  if (digits.size() > 3 && digits[0] == '0') return NameFault::kZeroInFront;
  return NameFault::kNone;
}

// The name must end with the extension: for a shorter name the unsigned subtraction would wrap
// around.
std::string_view BaseOf(std::string_view name, std::string_view extension) {
  return name.substr(0, name.size() - extension.size());
}

}  // namespace

std::optional<int32_t> EntryNumberOf(std::string_view name, std::string_view stem,
                                     std::string_view extension) {
  if (!EqualsIgnoreCase(FindExtension(name), extension)) return std::nullopt;
  int64_t value = 0;
  if (ParseEntryName(BaseOf(name, extension), stem, value) != NameFault::kNone) return -1;
  // The cast loses nothing, as ParseEntryName refuses values above the int32_t maximum.
  return static_cast<int32_t>(value);
}

std::string EntryFileName(std::string_view stem, int32_t number, std::string_view extension) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(number));
  std::string name(stem);
  name += '_';
  name += digits;
  name += extension;
  return name;
}

std::string EntryNameFault(std::string_view name, std::string_view stem,
                           std::string_view extension) {
  int64_t value = 0;
  std::string why;
  switch (ParseEntryName(BaseOf(name, extension), stem, value)) {
    case NameFault::kNone: return {};
    case NameFault::kStem:
      why = "it must begin with ";
      why += stem;
      why += "_, the folder's own name and an underscore";
      break;
    case NameFault::kNotDigits: why = "NNN must be the entry's number, in digits"; break;
    case NameFault::kFewDigits:
    case NameFault::kZeroInFront:
      why =
          "NNN is the number as convert writes it, three digits at least and no zero in front "
          "of a longer number: entry ";
      why += std::to_string(value);
      why += " is ";
      why += EntryFileName(stem, static_cast<int32_t>(value), extension);
      break;
    case NameFault::kTooLarge: why = "the number is larger than an archive's index reaches"; break;
  }
  std::string text(name);
  text += " does not fit the pattern ";
  text += stem;
  text += "_NNN";
  text += extension;
  text += ": ";
  text += why;
  return text;
}

Failure ListFolderEntries(const std::string& folder, const std::string& stem,
                          std::string_view extension, std::vector<FolderEntry>& entries) {
  entries.clear();
  std::vector<std::string> names;
  if (!ListFiles(folder.c_str(), names)) {
    return MakeFailure(FailureKind::kInputUnreadable, folder, "cannot list the folder");
  }
  // Makes the misfit that gets reported the first by name, whatever order the system lists the
  // files in.
  std::sort(names.begin(), names.end());
  for (std::string& name : names) {
    const std::optional<int32_t> number = EntryNumberOf(name, stem, extension);
    if (!number) continue;
    // One misnamed file refuses the whole folder. Entries gathered before it stay in the vector,
    // so its content counts only after a success.
    if (*number < 0) {
      return MakeFailure(FailureKind::kIndex, folder, EntryNameFault(name, stem, extension));
    }
    FolderEntry entry;
    entry.number = *number;
    entry.path = folder;
    AddTrailingSeparator(entry.path);
    entry.path += name;
    // The name is moved out last, since the path above is built from it.
    entry.name = std::move(name);
    entries.push_back(std::move(entry));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const FolderEntry& a, const FolderEntry& b) { return a.number < b.number; });
  // Sorting has put equal numbers side by side, so comparing neighbours finds every duplicate.
  // They can arise where the file system tells case apart: voice_001.wav and VOICE_001.wav are
  // both entry 1.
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
