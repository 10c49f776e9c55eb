#include "cli/output_folder.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "cli/escape.h"
#include "cli/help_text.h"
#include "cli/run.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace quenby::cli {

Failure MakeFolderTree(const std::string& path, bool* fileInTheWay) {
  if (fileInTheWay) *fileInTheWay = false;
  if (path.empty() || !FitsPath(path)) {
    return MakeFailure(FailureKind::kPathTooLong, path, "no folder can have this name");
  }
  if (IsFolder(path.c_str())) return {};
  // Every prefix that ends before a separator names a parent; roots ("/", "C:\", "\\server\")
  // exist or cannot be made, so a failure there is left to the final test.
  // Walked by characters: a double-byte character may end in a backslash's byte.
  struct Step {
    std::string folder;
    int error;  // why it could not be made; 0 when it was there or was made
  };
  std::vector<Step> steps;
  for (size_t next = 0; next < path.size();) {
    const size_t i = next + PathCharLength(path, next);  // just behind one character
    next = i;
    if (i < path.size() && (PathCharLength(path, i) != 1 || !IsSeparator(path[i]))) continue;
    std::string prefix = path.substr(0, i);
    if (EndsWithSeparator(prefix)) continue;
    if (kPathSeparator == '\\' && prefix.back() == ':') continue;
    int error = 0;
    if (!IsFolder(prefix.c_str())) CreateFolder(prefix.c_str(), &error);
    steps.push_back({std::move(prefix), error});
  }
  if (IsFolder(path.c_str())) return {};
  if (steps.empty())
    return MakeFailure(FailureKind::kOutputCreate, path, "cannot create this folder");
  // The culprit is the folder just below the deepest one there is (a root that is no folder of
  // its own, like "\\server", is passed over when the folders below it are there).
  size_t culprit = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (IsFolder(steps[i].folder.c_str())) culprit = i + 1;
  }
  if (culprit >= steps.size()) culprit = steps.size() - 1;
  const Step& step = steps[culprit];
  if (PathExists(step.folder.c_str())) {
    if (fileInTheWay) *fileInTheWay = true;
    return MakeFailure(FailureKind::kOutputCreate, step.folder, "exists and is not a folder");
  }
  return MakeFailure(FailureKind::kOutputCreate, step.folder, "cannot create this folder",
                     step.error);
}

int MakeOutputFolder(const std::string& path) {
  bool fileInTheWay = false;
  const Failure made = MakeFolderTree(path, &fileInTheWay);
  if (!made) return kExitOk;
  // The failure names the folder on the way that is missing, and why. A file given as the
  // folder is a mistake in the command, not a fault of the system: a usage error, as for other
  // arguments that cannot be taken.
  const bool usageError = fileInTheWay && made.path == path;
  std::string message = EscapedText(made.Describe());
  if (made.path != path) {
    message = EscapedText(path) + ": cannot create the output folder: " + message;
  }
  std::fprintf(stderr, "quenby: %s\n%s", message.c_str(), usageError ? kUsageLine : "");
  return usageError ? kExitUsage : kExitFailed;
}

}  // namespace quenby::cli
