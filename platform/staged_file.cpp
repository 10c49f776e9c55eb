#include "platform/staged_file.h"

#include <cerrno>

#include "platform/background_removal.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/replaceable.h"

namespace quenby {

namespace {

// Names taken by other workers or left by killed runs before a file of ours is given up.
constexpr int kAttempts = 1000;

// `.NAME.quenby-tmp`, `.NAME.1.quenby-tmp`, ... or in the short form `.1.quenby-tmp`, ...; an old
// file moved aside gets `.NAME.old.quenby-tmp`, `.NAME.old.1.quenby-tmp`, ... or
// `.old.1.quenby-tmp`, which no staged output's name takes (no output's name ends in ".old" or is
// "old.N"): a taken name for the old file is a leftover of a killed run, never another worker's
// unfinished file.
std::string StagedTemporaryName(const std::string& finalName, int attempt, bool shortForm,
                                bool aside = false) {
  std::string name = ".";
  if (!shortForm) {
    name += finalName;
    if (aside) name += ".old";
    if (attempt > 0) name += '.';
  } else if (aside) {
    name += "old.";
  }
  if (attempt > 0 || shortForm) name += std::to_string(shortForm ? attempt + 1 : attempt);
  name += kStagedSuffix;
  return name;
}

}  // namespace

std::string StagedTemporaryPath(const std::string& finalPath, int attempt, bool shortForm) {
  const size_t nameStart = FileNameStart(finalPath);
  return finalPath.substr(0, nameStart) +
         StagedTemporaryName(finalPath.substr(nameStart), attempt, shortForm);
}

Failure StagedFile::Fail(FailureKind kind, const char* detail, int error) {
  Failure failure = MakeFailure(kind, m_finalPath, detail, error);
  Discard();
  return failure;
}

Failure StagedFile::Open(const char* finalPath) {
  Discard();
  m_finalPath = finalPath;
  if (Failure refused = CheckReplaceable(finalPath)) return refused;
  const size_t nameStart = FileNameStart(m_finalPath);
  const std::string folder = m_finalPath.substr(0, nameStart);
  const std::string finalName = m_finalPath.substr(nameStart);
  std::string longFolder;  // the folder in a spelling without the path buffer's limit, if needed
  // The short form keeps the folder: the rename must not leave it (nor its file system).
  bool shortForm = false;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string name = StagedTemporaryName(finalName, attempt, shortForm);
    std::string candidate = folder + name;
    // A final path near the limit of a path buffer: its longer temporary name is spelt so
    // that the system still takes it.
    if (candidate.size() >= PlainPathLimit() &&
        (!longFolder.empty() || LongPathFolder(folder, longFolder))) {
      candidate = longFolder + name;
    }
    if (candidate.size() >= PlainPathLimit() && longFolder.empty()) {
      return MakeFailure(FailureKind::kPathTooLong, m_finalPath,
                         "no room for a temporary name beside it");
    }
    if (candidate.size() >= kMaxTempFilePath) {
      return MakeFailure(FailureKind::kPathTooLong, m_finalPath,
                         "no room for a temporary name beside it");
    }
    if (!m_file.Open(candidate.c_str(), FileMode::kCreateNew)) {
      if (IsFileExistsError(m_file.LastError())) continue;
      if (!shortForm && IsNameTooLongError(m_file.LastError())) {  // the name, not the path
        shortForm = true;
        --attempt;
        continue;
      }
      return MakeFailure(FailureKind::kOutputCreate, m_finalPath, "cannot create",
                         m_file.LastError());
    }
    m_temporaryPath = std::move(candidate);
    m_shortForm = shortForm;
    m_registration = TempFileRegistration(m_temporaryPath.c_str());
    if (!m_registration.registered()) {
      return Fail(FailureKind::kTemporaryFile, "too many temporary files at once", 0);
    }
    return {};
  }
  return MakeFailure(FailureKind::kOutputCreate, m_finalPath,
                     "every temporary name beside it is taken", m_file.LastError());
}

Failure StagedFile::Commit(bool syncToDisk, ReplacedFile replaced) {
  if (!m_file.IsOpen()) {
    return MakeFailure(FailureKind::kOutputWrite, m_finalPath, "nothing to commit");
  }
  if (syncToDisk ? !m_file.SyncToDisk() : !m_file.Flush()) {
    return Fail(FailureKind::kOutputWrite, "cannot write", m_file.LastError());
  }
  if (!m_file.Close()) return Fail(FailureKind::kOutputWrite, "cannot close", m_file.LastError());
  std::string aside;
  TempFileRegistration asideRegistration;
  const bool movedAside = MoveOldFileAside(aside, asideRegistration);
  int error = 0;
  if (!RenameOver(m_temporaryPath.c_str(), m_finalPath.c_str(), error)) {
    if (movedAside) {
      int ignored = 0;
      RenameOver(aside.c_str(), m_finalPath.c_str(), ignored);
    }
    return Fail(FailureKind::kOutputCreate, "cannot rename the finished file to its name", error);
  }
  m_registration.Release();
  m_temporaryPath.clear();
  // A signal handler that took the slot meanwhile has put the old file back over the new one or
  // removed it: the final name holds a whole file either way, and the old file is its business.
  if (movedAside && asideRegistration.RemoveInsteadOfRestoring()) {
    if (replaced == ReplacedFile::kRemoveInBackground) {
      RemoveInBackground(std::move(aside), std::move(asideRegistration));
    } else {
      DeletePath(aside.c_str());
    }
  }
  return {};
}

bool StagedFile::MoveOldFileAside(std::string& aside, TempFileRegistration& registration) const {
  const std::string folder = m_temporaryPath.substr(0, FileNameStart(m_temporaryPath));
  const std::string finalName = m_finalPath.substr(FileNameStart(m_finalPath));
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    aside = folder + StagedTemporaryName(finalName, attempt, m_shortForm, true);
    // Registered before the move, so that no moment finds the old file aside and unregistered;
    // a handler that comes first finds nothing to rename back (or a killed run's old file).
    registration = TempFileRegistration(aside.c_str(), m_finalPath.c_str());
    if (!registration.registered()) return false;  // a path too long to share a slot
    int error = 0;
    if (MovePlainFileToFreeName(m_finalPath.c_str(), aside.c_str(), error)) return true;
    registration.Release();
    if (error != EEXIST) return false;
  }
  return false;
}

void StagedFile::Discard() {
  m_file.Close();
  if (!m_temporaryPath.empty()) {
    DeletePath(m_temporaryPath.c_str());
    m_temporaryPath.clear();
  }
  m_registration.Release();
}

}  // namespace quenby
