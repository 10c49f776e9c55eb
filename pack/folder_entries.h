#pragma once
// The numbered files of a folder that `convert` made of an archive: STEM_000.wav, STEM_001.wav,
// ... (or .ogg), STEM being the folder's own name and the number written as "%03d" writes it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"

namespace quenby {

struct FolderEntry {
  int32_t number = 0;
  std::string name;  // as it is in the folder
  std::string path;  // the folder joined with the name
};

// The folder's own name, the STEM of its entries: the last part of the path as given, or of the
// full path when the path ends in "." or "..". False when there is none (a root folder).
bool FolderStem(const std::string& folder, std::string& stem);

// The entry number a file name stands for. Empty when the name has another extension (not an
// entry of this kind); -1 when it has the extension but does not fit STEM_NNN. The stem and the
// extension are compared without regard to ASCII case, as Windows compares names.
std::optional<int32_t> EntryNumberOf(std::string_view name, std::string_view stem,
                                     std::string_view extension);

// STEM_NNN.ext as convert names entry `number`: "%03d".
std::string EntryFileName(std::string_view stem, int32_t number, std::string_view extension);
// For a name with the extension that EntryNumberOf refuses: the name, the pattern and the rule it
// breaks ("VOICE_0000.wav does not fit the pattern VOICE_NNN.wav: NNN is the number as convert
// writes it, ...: entry 0 is VOICE_000.wav"). Empty for a name that fits.
std::string EntryNameFault(std::string_view name, std::string_view stem,
                           std::string_view extension);

// The entries with `extension` in `folder`, in number order. kInputUnreadable when the folder
// cannot be listed; kIndex for a name with the extension that does not fit the pattern, and for
// two names with one number. Other files of the folder are left alone.
Failure ListFolderEntries(const std::string& folder, const std::string& stem,
                          std::string_view extension, std::vector<FolderEntry>& entries);

}  // namespace quenby
