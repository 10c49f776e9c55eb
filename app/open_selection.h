#pragma once
// What the open-file dialog's selection buffer holds: the full path of one file, or a folder
// followed by the names of several files; every string ends with a terminator, the whole with
// one more.

#include <cstddef>
#include <string>
#include <vector>

namespace quenby {

struct OpenSelection {
  std::string folder;              // the names' folder; "C:" for one file in a drive's root
  std::vector<std::string> names;  // without folder, in the dialog's order
};

// `fileOffset` is the dialog's byte offset of the name in a single file's path, `fileTitle` that
// file's name. False when the selection does not end inside the buffer: Wine cuts a selection
// too long for the buffer at the buffer's end and reports success, where Windows reports
// FNERR_BUFFERTOOSMALL; both mean that the selection did not fit.
bool ParseOpenSelection(const char* buffer, size_t bufferSize, const char* fileTitle,
                        size_t titleSize, size_t fileOffset, OpenSelection& selection);

}  // namespace quenby
