#pragma once
// Which file a path names, for pack's rule that it never writes over one of its inputs: two
// paths name the same file when the system gives them the same identity (device and inode on
// POSIX, volume serial and file index on Windows), whatever links or spellings lead there.

#include <cstdint>
#include <string>

namespace quenby {

struct FileIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;

  bool operator==(const FileIdentity&) const = default;
};

// False when `path` names nothing that exists (or cannot be looked at).
bool IdentifyFile(const char* path, FileIdentity& identity);
// Both exist and are one file.
bool SameFile(const char* a, const char* b);
// The absolute path that `path` leads to, "." and ".." resolved (realpath, GetFullPathName).
bool FullPath(const std::string& path, std::string& full);

}  // namespace quenby
