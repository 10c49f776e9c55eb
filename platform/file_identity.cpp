/*
 * Compares two paths by identity; failing to identify either gives false.
 */
#include "platform/file_identity.h"

namespace quenby {

bool IsSameFile(const char* a, const char* b) {
  FileIdentity first, second;
  return GetFileIdentity(a, first) && GetFileIdentity(b, second) && first == second;
}

}  // namespace quenby
