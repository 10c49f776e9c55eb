#include "platform/replaceable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"

namespace quenby {

Failure CheckReplaceable(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) {
    // Nothing there (or a dangling link, which a rename replaces): nothing to protect. Other
    // faults (a folder on the way that cannot be searched) show when the output is made.
    return {};
  }
  if (S_ISDIR(st.st_mode)) {
    return MakeFailure(FailureKind::kOutputCreate, path, "a folder has the output's name", EISDIR);
  }
  if (!S_ISREG(st.st_mode)) {
    return MakeFailure(FailureKind::kOutputCreate, path, "the output's name is taken",
                       kNotRegularFileError);
  }
  // The owner's write bit, not access(W_OK): root passes that test for every file.
  if ((st.st_mode & S_IWUSR) == 0) {
    return MakeFailure(FailureKind::kOutputCreate, path, "the existing file is read-only", EACCES);
  }
  return {};
}

Failure DeleteReplaceable(const char* path) {
  Failure refused = CheckReplaceable(path);
  if (refused) return refused;
  if (::unlink(path) == 0 || errno == ENOENT) return {};
  return MakeFailure(FailureKind::kOutputCreate, path, "cannot remove", errno);
}

}  // namespace quenby
