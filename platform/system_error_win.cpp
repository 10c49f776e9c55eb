#include <windows.h>

#include "platform/failure.h"
#include "platform/file.h"

namespace quenby {

// FormatMessageA gives the text in the system's 8-bit code page, like every path this program
// prints, and ends it with a line break that does not belong in a one-line reason.
std::string SystemErrorText(int code) {
  if (code == 0) return {};
  if (code == kEndOfFile) return "unexpected end of file";
  if (code == kNotRegularFileError) return "not a regular file";
  char buffer[512];
  const DWORD n =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, n);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "system error " + std::to_string(static_cast<unsigned long>(code));
  return text;
}

bool IsFileExistsError(int code) {
  return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

bool IsNameTooLongError(int code) {
  return code == ERROR_FILENAME_EXCED_RANGE || code == ERROR_INVALID_NAME;
}

int OutOfSpaceError() { return ERROR_DISK_FULL; }
int AccessDeniedError() { return ERROR_ACCESS_DENIED; }
int ReadFaultError() { return ERROR_READ_FAULT; }

}  // namespace quenby
