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

// The detail with the worker's mount folders taken out of the paths it names ("/in/14/x.nwk"
// becomes "x.nwk"; "/out/x" becomes "x"), as a conflict names another input and an output.
std::string WithoutMounts(std::string detail) {
  for (size_t at = 0; (at = detail.find("/in/", at)) != std::string::npos;) {
    size_t end = at + 4;
    while (end < detail.size() && detail[end] >= '0' && detail[end] <= '9') ++end;
    if (end > at + 4 && end < detail.size() && detail[end] == '/') {
      detail.erase(at, end + 1 - at);
    } else {
      at = end;
    }
  }
  for (size_t at = 0; (at = detail.find("/out/", at)) != std::string::npos;) {
    if (at == 0 || detail[at - 1] == ' ') {
      detail.erase(at, 5);
    } else {
      at += 5;
    }
  }
  return detail;
}

}  // namespace

FailureReason ReasonForFailedInput(const BatchItem& item, const Failure& why) {
  Failure shown = why;
  shown.detail = WithoutMounts(shown.detail);
  shown.path = WithinFolder(WithinFolder(shown.path, item.inputFolder), item.outputFolder);
  if (shown.path.empty()) shown.path = item.name;
  return FailureReason{FailureKindName(why.kind), shown.Describe()};
}

}  // namespace quenby::web
