/*
 * Picks an input's kind by trying three extensions in turn; a name that matches none is kOther,
 * not an error.
 */
#include "batch/input_kind.h"

#include "platform/path.h"

namespace quenby {

InputKind KindOf(std::string_view name) {
  const std::string_view ext = FindExtension(name);
  if (EqualsIgnoreCase(ext, ".nwa")) return InputKind::kNwa;
  if (EqualsIgnoreCase(ext, ".nwk")) return InputKind::kNwk;
  if (EqualsIgnoreCase(ext, ".ovk")) return InputKind::kOvk;
  return InputKind::kOther;
}

}  // namespace quenby
