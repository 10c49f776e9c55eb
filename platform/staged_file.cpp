#include "platform/staged_file.h"

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/replaceable.h"

namespace quenby {

namespace {

// Names taken by other workers or left by killed runs before a file of ours is given up.
constexpr int kAttempts = 1000;

std::string StagedTemporaryName(const std::string& finalName, int attempt, bool shortForm) {
  std::string name = ".";
  if (!shortForm) {
    name += finalName;
    if (attempt > 0) name += '.';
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
    m_registration = TempFileRegistration(m_temporaryPath.c_str());
    if (!m_registration.registered()) {
      return Fail(FailureKind::kTemporaryFile, "too many temporary files at once", 0);
    }
    return {};
  }
  return MakeFailure(FailureKind::kOutputCreate, m_finalPath,
                     "every temporary name beside it is taken", m_file.LastError());
}

Failure StagedFile::Commit(bool syncToDisk) {
  if (!m_file.IsOpen()) {
    return MakeFailure(FailureKind::kOutputWrite, m_finalPath, "nothing to commit");
  }
  if (syncToDisk ? !m_file.SyncToDisk() : !m_file.Flush()) {
    return Fail(FailureKind::kOutputWrite, "cannot write", m_file.LastError());
  }
  if (!m_file.Close()) return Fail(FailureKind::kOutputWrite, "cannot close", m_file.LastError());
  int error = 0;
  if (!RenameOver(m_temporaryPath.c_str(), m_finalPath.c_str(), error)) {
    return Fail(FailureKind::kOutputCreate, "cannot rename the finished file to its name", error);
  }
  m_registration.Release();
  m_temporaryPath.clear();
  return {};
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
