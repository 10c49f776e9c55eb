#include <windows.h>

#include "platform/failure.h"
#include "platform/file.h"
#include "platform/long_path_win.h"
#include "platform/path_encoding.h"

namespace quenby {

// The text in the program's encoding, like every path it prints: FormatMessageA gives the
// system's 8-bit code page, the wide function what the command line converts to UTF-8. Either
// ends with a line break that does not belong in a one-line reason.
std::string SystemErrorText(int code) {
  if (code == 0) return {};
  if (code == kEndOfFile) return "unexpected end of file";
  if (code == kNotRegularFileError) return "not a regular file";
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  std::string text;
  if (PathsAreUtf8()) {
    wchar_t wide[512];
    const DWORD n = FormatMessageW(flags, nullptr, static_cast<DWORD>(code), 0, wide,
                                   sizeof wide / sizeof wide[0], nullptr);
    text = FromWidePath(std::wstring(wide, n));
  } else {
    char buffer[512];
    const DWORD n =
        FormatMessageA(flags, nullptr, static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
    text.assign(buffer, n);
  }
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
