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
  Failure failure = MakeFailure(kind, finalPath_, detail, error);
  Discard();
  return failure;
}

Failure StagedFile::Open(const char* finalPath) {
  Discard();
  finalPath_ = finalPath;
  if (Failure refused = CheckReplaceable(finalPath)) return refused;
  const size_t nameStart = FileNameStart(finalPath_);
  const std::string folder = finalPath_.substr(0, nameStart);
  const std::string finalName = finalPath_.substr(nameStart);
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
      return MakeFailure(FailureKind::kPathTooLong, finalPath_,
                         "no room for a temporary name beside it");
    }
    if (candidate.size() >= kMaxTempFilePath) {
      return MakeFailure(FailureKind::kPathTooLong, finalPath_,
                         "no room for a temporary name beside it");
    }
    if (!file_.Open(candidate.c_str(), FileMode::kCreateNew)) {
      if (IsFileExistsError(file_.LastError())) continue;
      if (!shortForm && IsNameTooLongError(file_.LastError())) {  // the name, not the path
        shortForm = true;
        --attempt;
        continue;
      }
      return MakeFailure(FailureKind::kOutputCreate, finalPath_, "cannot create",
                         file_.LastError());
    }
    temporaryPath_ = std::move(candidate);
    registration_ = TempFileRegistration(temporaryPath_.c_str());
    if (!registration_.registered()) {
      return Fail(FailureKind::kTemporaryFile, "too many temporary files at once", 0);
    }
    return {};
  }
  return MakeFailure(FailureKind::kOutputCreate, finalPath_,
                     "every temporary name beside it is taken", file_.LastError());
}

Failure StagedFile::Commit(bool syncToDisk) {
  if (!file_.IsOpen()) {
    return MakeFailure(FailureKind::kOutputWrite, finalPath_, "nothing to commit");
  }
  if (syncToDisk ? !file_.SyncToDisk() : !file_.Flush()) {
    return Fail(FailureKind::kOutputWrite, "cannot write", file_.LastError());
  }
  if (!file_.Close()) return Fail(FailureKind::kOutputWrite, "cannot close", file_.LastError());
  int error = 0;
  if (!RenameOver(temporaryPath_.c_str(), finalPath_.c_str(), error)) {
    return Fail(FailureKind::kOutputCreate, "cannot rename the finished file to its name", error);
  }
  registration_.Release();
  temporaryPath_.clear();
  return {};
}

void StagedFile::Discard() {
  file_.Close();
  if (!temporaryPath_.empty()) {
    DeletePath(temporaryPath_.c_str());
    temporaryPath_.clear();
  }
  registration_.Release();
}

}  // namespace quenby
