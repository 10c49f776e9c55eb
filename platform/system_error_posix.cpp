#include <cerrno>
#include <cstring>

#include "platform/failure.h"

namespace quenby {

std::string SystemErrorText(int code) {
  if (code == 0) return {};
  if (code == kEndOfFile) return "unexpected end of file";
  return std::strerror(code);
}

int OutOfSpaceError() { return ENOSPC; }
int AccessDeniedError() { return EACCES; }
int ReadFaultError() { return EIO; }

}  // namespace quenby
