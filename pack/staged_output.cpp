/*
 * Builds an output under a temporary name and puts it in place by a rename. Create picks and opens
 * the name, Write appends, and either Commit finishes the file; Discard undoes whatever is not
 * committed and also runs from the destructor. m_temporary is non-empty only while this object has
 * a temporary file to delete.
 */
#include "pack/staged_output.h"

#include <atomic>

#include "platform/fs.h"
#include "platform/path.h"

namespace quenby {

namespace {

// Shared by all StagedOutput objects and atomic, so outputs created on several threads draw
// different numbers. Every attempt uses one up.
std::atomic<unsigned> g_stagedCount{0};

}  // namespace

Failure StagedOutput::Create(const std::string& finalPath) {
  // Makes the object reusable: an earlier output that was never committed is deleted first.
  Discard();
  m_final = finalPath;
  // A name nobody else uses: the process id and a counter of this process, and never a file that
  // exists already (another program's, or one a crashed run left).
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string tag = "~qp" + std::to_string(CurrentProcessId()) + "-" +
                            std::to_string(g_stagedCount.fetch_add(1));
    // With process id 812 and count 3, "out.nwa" becomes "out.nwa.~qp812-3", or "~qp812-3.tmp" in
    // the same folder when that is too long. Staying in that folder keeps the final rename within
    // one directory.
    std::string candidate = finalPath + "." + tag;
    if (!FitsPath(candidate)) {
      candidate = finalPath.substr(0, FileNameStart(finalPath)) + tag + ".tmp";
      if (!FitsPath(candidate)) {
        return MakeFailure(FailureKind::kPathTooLong, finalPath,
                           "no temporary name beside it fits a path");
      }
    }
    // A taken name costs one of the 100 attempts, whereas a failed open ends Create at once.
    if (PathExists(candidate.c_str())) continue;
    if (!m_file.Open(candidate.c_str(), FileMode::kCreateExclusive)) {
      return MakeFailure(FailureKind::kOutputCreate, finalPath, "cannot create " + candidate,
                         m_file.LastError());
    }
    // Set only after the open succeeded, so Discard cannot delete a file this object did not
    // create.
    m_temporary = std::move(candidate);
    return {};
  }
  return MakeFailure(FailureKind::kOutputCreate, finalPath, "no unused temporary name beside it");
}

Failure StagedOutput::Write(const void* data, size_t size) {
  if (size == 0) return {};
  if (!m_file.Write(data, size)) {
    return MakeFailure(FailureKind::kOutputWrite, m_final, "cannot write " + m_temporary,
                       m_file.LastError());
  }
  return {};
}

Failure StagedOutput::Commit() { return Commit(nullptr, 0); }

Failure StagedOutput::Commit(const void* start, size_t size) {
  Failure why;
  int error = 0;
  // Each step runs only if the one before it succeeded. OverwriteStart opens the file again by
  // name, on Windows without sharing, so it has to come after Close; a size of 0 skips it.
  if (!m_file.Flush()) {
    why = MakeFailure(FailureKind::kOutputWrite, m_final, "cannot flush " + m_temporary,
                      m_file.LastError());
  } else if (!m_file.Close()) {
    // Some file systems report a failed write only when the file is closed.
    why = MakeFailure(FailureKind::kOutputWrite, m_final, "cannot close " + m_temporary,
                      m_file.LastError());
  } else if (size > 0 && !OverwriteStart(m_temporary.c_str(), start, size, error)) {
    why = MakeFailure(FailureKind::kOutputWrite, m_final,
                      "cannot write the start of " + m_temporary, error);
  } else {
    if (RenameReplacing(m_temporary.c_str(), m_final.c_str(), error)) {
      // The temporary name no longer exists after the rename, so the destructor must not try to
      // delete it.
      m_temporary.clear();
      return {};
    }
    why = MakeFailure(FailureKind::kOutputCreate, m_final,
                      "cannot rename " + m_temporary + " to it", error);
  }
  // Comes after the failure is built, because the message needs m_temporary, which Discard clears.
  Discard();
  return why;
}

void StagedOutput::Discard() {
  m_file.Close();
  if (!m_temporary.empty()) {
    DeletePath(m_temporary.c_str());
    m_temporary.clear();
  }
}

}  // namespace quenby
