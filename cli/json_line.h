#pragma once
// The --json report: one JSON object a line, one per input, for scripts that read what became
// of each input.

#include <string>
#include <vector>

#include "platform/failure.h"

namespace quenby::cli {

// {"input": ..., "outputs": [...], "result": ..., "reason": {"kind": ..., "message": ...} or null},
// without the line feed. The texts are the paths' 8-bit text; whatever bytes they hold (control
// characters, bytes that are no UTF-8), the line is valid JSON: control characters are escaped
// and bytes that are no UTF-8 become U+FFFD.
std::string JsonLine(const std::string& input, const std::vector<std::string>& outputs,
                     const char* result, const Failure* reason);

}  // namespace quenby::cli
