#include "web/binding/failure_reason.h"

#include <string_view>

namespace quenby::web {

namespace {

// `path` without `folder` and the separator behind it, or as it is when it does not lie there.
std::string WithinFolder(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.size() <= folder.size() + 1) return path;
  if (std::string_view(path).substr(0, folder.size()) != folder || path[folder.size()] != '/') {
    return path;
  }
  return path.substr(folder.size() + 1);
}

}  // namespace

FailureReason ReasonForFailedInput(const BatchItem& item, const Failure& why) {
  Failure shown = why;
  shown.path = WithinFolder(WithinFolder(shown.path, item.inputFolder), item.outputFolder);
  if (shown.path.empty()) shown.path = item.name;
  return FailureReason{FailureKindName(why.kind), shown.Describe()};
}

}  // namespace quenby::web
