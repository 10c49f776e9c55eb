/*
 * Turns a failure into text in two independent ways: a fixed name looked up from its kind, and a
 * sentence joined from its path, detail and system error, which does not mention the kind.
 */
#include "platform/failure.h"

namespace quenby {

const char* FailureKindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::kNone: return "none";
    case FailureKind::kHeader: return "header";
    case FailureKind::kOffsetTable: return "offset-table";
    case FailureKind::kBlock: return "block";
    case FailureKind::kIndex: return "index";
    case FailureKind::kEntryCutShort: return "entry-cut-short";
    case FailureKind::kInputUnreadable: return "input-unreadable";
    case FailureKind::kNotRegularFile: return "not-regular-file";
    case FailureKind::kOutputCreate: return "output-create";
    case FailureKind::kOutputWrite: return "output-write";
    case FailureKind::kTemporaryFile: return "temporary-file";
    case FailureKind::kPathTooLong: return "path-too-long";
    case FailureKind::kTooLarge: return "too-large";
    case FailureKind::kConflict: return "conflict";
    case FailureKind::kUnsupported: return "unsupported";
    case FailureKind::kInterrupted: return "interrupted";
  }
  // Reached only by a value outside the enumerators, such as one cast from a number.
  return "unknown";
}

std::string Failure::Describe() const {
  std::string text = path;
  auto add = [&text](const std::string& part) {
    if (part.empty()) return;
    if (!text.empty()) text += ": ";
    text += part;
  };
  add(detail);
  // Tested before the nonzero case, since kEndOfFile is -1 and would otherwise go to
  // SystemErrorText. Path "a.wav" and detail "block 3" then give "a.wav: block 3: unexpected end
  // of file".
  if (systemError == kEndOfFile) {
    add("unexpected end of file");
  } else if (systemError != 0) {
    add(SystemErrorText(systemError));
  }
  return text;
}

}  // namespace quenby
