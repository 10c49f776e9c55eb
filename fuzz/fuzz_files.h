#pragma once
// Files for the fuzz targets that work on disk: one private folder per fuzzing process, files
// written from the fuzz input, and a way to report a broken promise as a finding.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quenby::fuzz {

// A fresh folder for this process (in /dev/shm when there is one, for speed), removed at exit.
// Also caps the size of any file the process writes, so that a runaway conversion fails its
// write instead of filling the disk.
const std::string& WorkDir();
std::string InWorkDir(const std::string& name);

bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size);
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);
// Size in bytes, or -1 when there is no such file.
int64_t FileSizeOf(const std::string& path);
// Removes everything inside `folder`, keeping the folder.
void EmptyFolder(const std::string& folder);
// Names of the plain files and folders directly inside `folder`.
std::vector<std::string> FolderNames(const std::string& folder);

// Every file below `folder`: its path relative to the folder and a hash of its bytes.
std::map<std::string, uint64_t> TreeDigest(const std::string& folder);

// The largest file this process may write.
inline constexpr int64_t kMaxWrittenFile = 256ll << 20;

// A property the code under test promised does not hold: print why and stop, so that libFuzzer
// keeps the input as a crash.
[[noreturn]] void Finding(const char* what);

}  // namespace quenby::fuzz
