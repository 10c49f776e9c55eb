#include <cstdint>

#include "platform/path_encoding.h"

namespace quenby {

// The system says when a path is too long (ENAMETOOLONG, or Windows' own limit of 32767
// characters in the "\\?\" form).
size_t PathLengthLimit() { return SIZE_MAX; }
bool PathsAreUtf8() { return true; }
std::string PathToUtf8(const std::string& text) { return text; }

}  // namespace quenby
