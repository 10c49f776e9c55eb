#pragma once
// Which file a path names, whatever the path: two names (a hard link, a symbolic link, another
// spelling of the folder, another case on a file system that ignores it) that reach one file
// give equal identities. The batch uses it to refuse an output that is one of its inputs.

#include <compare>
#include <cstdint>

namespace quenby {

struct FileIdentity {
  uint64_t device = 0;  // st_dev; the volume serial number on Windows
  uint64_t file = 0;    // st_ino; the file index on Windows
  // Spelt out: clang 14 warns about the literal 0 of a defaulted <=> (-Wzero-as-null-pointer-
  // constant), and the page's build takes warnings as errors.
  friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.file == b.file;
  }
  friend bool operator<(const FileIdentity& a, const FileIdentity& b) {
    return a.device != b.device ? a.device < b.device : a.file < b.file;
  }
};

// The identity of what `path` names, following links. False when nothing is there or it cannot
// be told; `identity` is then unchanged.
bool GetFileIdentity(const char* path, FileIdentity& identity);

// Both paths exist and name the same file.
bool IsSameFile(const char* a, const char* b);

}  // namespace quenby
