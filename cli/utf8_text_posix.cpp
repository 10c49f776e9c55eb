/*
 * Hands path text back as it is, without checking it.
 */
#include "cli/utf8_text.h"

namespace quenby::cli {

std::string PathTextToUtf8(const std::string& text) { return text; }

}  // namespace quenby::cli
