/*
 * Compares the identities behind two paths; a path without one matches nothing.
 */
#include "pack/file_identity.h"

namespace quenby {

bool SameFile(const char* a, const char* b) {
  FileIdentity ia, ib;
  return IdentifyFile(a, ia) && IdentifyFile(b, ib) && ia == ib;
}

}  // namespace quenby
