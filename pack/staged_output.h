#pragma once
// Pack's outputs are written under a temporary name beside the final one and renamed over it only
// when every byte is written, flushed and closed, so a failed or interrupted pack leaves the old
// file (or none) in place, never a half-written one. This is pack's own small helper; it keeps
// to what pack needs and gives way to a shared one in platform/ when there is one.

#include <cstddef>
#include <string>

#include "platform/failure.h"
#include "platform/file.h"

namespace quenby {

class StagedOutput {
 public:
  StagedOutput() = default;
  ~StagedOutput() { Discard(); }
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // Creates the temporary file for `finalPath`: "FINAL.~qpPID-N" beside it, or "~qpPID-N.tmp" in
  // its folder when that would not fit a path. kOutputCreate or kPathTooLong on failure.
  Failure Create(const std::string& finalPath);
  // kOutputWrite naming the final path, with the system's error.
  Failure Write(const void* data, size_t size);
  // Flushes and closes the temporary file and renames it to the final name, replacing a file
  // there. On failure the temporary file is deleted.
  Failure Commit();
  // The same, after the file's first bytes have been written again with `start` (an archive's
  // index, known only once every entry is written).
  Failure Commit(const void* start, size_t size);
  // Closes and deletes the temporary file, if one is left; the final path is not touched.
  void Discard();

  const std::string& FinalPath() const { return m_final; }
  const std::string& TemporaryPath() const { return m_temporary; }

 private:
  std::string m_final;
  std::string m_temporary;
  File m_file;
};

// Renames `from` to `to`, replacing a file at `to`. On failure `systemError` gets the error.
bool RenameReplacing(const char* from, const char* to, int& systemError);
// Writes `size` bytes over the start of the existing file at `path`, leaving the rest as it is.
bool OverwriteStart(const char* path, const void* data, size_t size, int& systemError);
// The running process's id, which keeps the temporary names of two packs apart.
unsigned long CurrentProcessId();

}  // namespace quenby
