/*
 * Hands path text to PathToUtf8, with no handling of its own.
 */
#include "cli/utf8_text.h"
#include "platform/path_encoding.h"

namespace quenby::cli {

std::string PathTextToUtf8(const std::string& text) { return PathToUtf8(text); }

}  // namespace quenby::cli
