/*
 * Resolves a path through realpath, which allocates the result; it is copied, then freed.
 */
#include <climits>
#include <cstdlib>

#include "platform/full_path.h"

namespace quenby {

bool FullPath(const std::string& path, std::string& full) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  full = resolved;
  std::free(resolved);
  return true;
}

}  // namespace quenby
