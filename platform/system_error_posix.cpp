/*
 * Turns errno codes into text and into answers to portable questions about them.
 */
#include <cerrno>
#include <cstring>

#include "platform/failure.h"
#include "platform/file.h"

namespace quenby {

std::string SystemErrorText(int code) {
  if (code == 0) return {};
  // The program's own two codes must be caught before strerror, which knows only the system's.
  if (code == kEndOfFile) return "unexpected end of file";
  if (code == kNotRegularFileError) return "not a regular file";
  return std::strerror(code);
}

bool IsFileExistsError(int code) { return code == EEXIST; }

bool IsNameTooLongError(int code) { return code == ENAMETOOLONG; }

int OutOfSpaceError() { return ENOSPC; }
int AccessDeniedError() { return EACCES; }
int ReadFaultError() { return EIO; }

}  // namespace quenby
