#pragma once
// Whether an existing output may be replaced or removed. A file its owner has made read-only
// (mode 444, or the read-only attribute on Windows) is kept: neither a conversion's rename nor
// the removal of a failed output touches it, also when the program runs as root, which the
// system itself would let write anything.

#include "platform/failure.h"

namespace quenby {

// ok when nothing is at `path` or a plain file its owner may write. Otherwise kOutputCreate with
// the path: a read-only file gets the system's "permission denied" code (AccessDeniedError()),
// a folder EISDIR (kNotRegularFileError on Windows), a FIFO, device or socket
// kNotRegularFileError. Links count as what they point to.
Failure CheckReplaceable(const char* path);

// Removes the file at `path` unless CheckReplaceable refuses it; then the file stays and the
// failure says why. A missing file is no failure; a deletion the system refuses is kOutputCreate
// with its code.
Failure DeleteReplaceable(const char* path);

}  // namespace quenby
