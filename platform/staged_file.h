#pragma once
// An output written under a temporary name beside its final one, `DIR/.NAME.quenby-tmp`, and
// renamed to the final name only when it is complete. Whatever ends the process meanwhile
// (a signal, a crash, a power cut once SyncToDisk has run), the final name holds either the
// complete new file or what it held before, or, for the few microseconds between the two renames
// of a replacement (below), nothing; at worst `.quenby-tmp` files stay beside it. The temporary
// names are registered (temp_file_registry.h), so an interrupted run removes them.
//
// A plain file that has the final name is first moved aside to a free temporary name and removed
// once the new file has taken its place, at once or on a thread of its own (background_removal.h):
// renaming onto a taken name costs far more on Linux, where ext4 (auto_da_alloc) then writes out
// the new file's delayed blocks, and the old file's blocks and cached pages are freed within
// the rename. While moved aside, the old file is registered to be renamed back, so a signal
// handler that ends the run puts it back; a failed rename of the new file puts it back too.
// Windows (MoveFileEx) and the page replace in one step, as do file systems without renameat2's
// RENAME_NOREPLACE.
//
//   StagedFile out;
//   if (Failure f = out.Open(wavPath)) return f;
//   ... out.file().Write(...) ...
//   return out.Commit();       // or out.Discard(), or let the destructor discard it

#include <string>

#include "platform/failure.h"
#include "platform/file.h"
#include "platform/temp_file_registry.h"

namespace quenby {

// What becomes of the file a commit replaces, once the new one has its name.
enum class ReplacedFile {
  kRemoveNow,           // removed before Commit returns
  kRemoveInBackground,  // queued for RemoveInBackground; FinishBackgroundRemovals waits for it
};

class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile() { Discard(); }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates the temporary file for `finalPath`, new and empty (others may read it). Refused,
  // with the failure of CheckReplaceable (replaceable.h), when a read-only file, a folder or
  // anything else that is not a plain file has the final name: it is then neither replaced nor
  // touched. A temporary name that exists already (another worker's, or left by a killed run)
  // is passed over for `.NAME.1.quenby-tmp`, `.NAME.2.quenby-tmp` and so on; a file name too
  // long for the file system (255 bytes) gets the short form `DIR/.1.quenby-tmp`, and on Windows
  // a path longer than MAX_PATH the "\\?\" spelling. Failures: kOutputCreate (with the system's
  // code), kPathTooLong, kTemporaryFile (the registry is full). Discards what was open.
  Failure Open(const char* finalPath);
  bool IsOpen() const { return m_file.IsOpen(); }

  // The temporary file, for writing. Close it only through Commit or Discard.
  File& file() { return m_file; }
  const std::string& temporaryPath() const { return m_temporaryPath; }
  const std::string& finalPath() const { return m_finalPath; }

  // Flushes (with `syncToDisk`, puts the bytes on the disk first, which a power cut needs), closes
  // with the result checked, then renames the file to the final name (moving the file there
  // aside first, see above; `replaced` says when that one is removed). After a failure the
  // temporary file is removed and the final name is as it was: kOutputWrite when the flush or
  // close failed (a full disk shows there on some file systems), kOutputCreate when the rename
  // did. Committing a file that is not open is kOutputWrite.
  Failure Commit(bool syncToDisk = false, ReplacedFile replaced = ReplacedFile::kRemoveNow);
  // Closes and removes the temporary file; the final name is untouched. Nothing when not open.
  void Discard();

 private:
  Failure Fail(FailureKind kind, const char* detail, int error);
  // Moves the plain file at the final name to a free temporary name, registered to be renamed
  // back; false (nothing moved) when there is none or it cannot be moved without replacing.
  bool MoveOldFileAside(std::string& aside, TempFileRegistration& registration) const;

  File m_file;
  std::string m_temporaryPath;
  std::string m_finalPath;
  bool m_shortForm = false;  // the temporary name is of the short form
  TempFileRegistration m_registration;
};

// The temporary name Open tries first for `finalPath` (attempt 0), and then (1, 2, ...) when it
// is taken; the short form when `shortForm`. Exposed for the tests and for tools that clean up.
std::string StagedTemporaryPath(const std::string& finalPath, int attempt, bool shortForm);
inline constexpr const char* kStagedSuffix = ".quenby-tmp";

}  // namespace quenby
