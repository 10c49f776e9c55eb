#include "app/open_selection.h"

#include <cstring>

namespace quenby {

namespace {

// Length of the string at `at`, or npos when it has no terminator before `end`.
size_t BoundedLength(const char* buffer, size_t at, size_t end) {
  const void* nul = std::memchr(buffer + at, '\0', end - at);
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - (buffer + at))
             : std::string::npos;
}

}  // namespace

bool ParseOpenSelection(const char* buffer, size_t bufferSize, const char* fileTitle,
                        size_t titleSize, size_t fileOffset, OpenSelection& selection) {
  if (!buffer || bufferSize == 0) return false;
  const size_t first = BoundedLength(buffer, 0, bufferSize);
  if (first == std::string::npos) return false;

  OpenSelection result;
  const size_t next = first + 1;
  if (next >= bufferSize || buffer[next] == '\0') {
    // One file: its name is the dialog's file title, its folder the path before the name's
    // backslash.
    size_t titleLength = 0;
    if (fileTitle && titleSize > 0) {
      titleLength = BoundedLength(fileTitle, 0, titleSize);
      if (titleLength == std::string::npos) return false;
    }
    result.names.emplace_back(fileTitle ? fileTitle : "", titleLength);
    size_t folderLength = fileOffset > 0 ? fileOffset - 1 : 0;
    if (folderLength > first) folderLength = first;
    result.folder.assign(buffer, folderLength);
  } else {
    result.folder.assign(buffer, first);
    size_t at = next;
    for (;;) {
      if (at >= bufferSize) return false;  // no closing terminator inside the buffer
      const size_t length = BoundedLength(buffer, at, bufferSize);
      if (length == std::string::npos) return false;
      if (length == 0) break;
      result.names.emplace_back(buffer + at, length);
      at += length + 1;
    }
  }
  selection = std::move(result);
  return true;
}

}  // namespace quenby
