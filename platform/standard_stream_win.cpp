#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/file.h"

namespace quenby {

bool IsReaderGoneError(int code) { return code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE; }

bool File::OpenStandard(StandardStream which) {
  Close();
  m_lastError = 0;
  HANDLE h = INVALID_HANDLE_VALUE;
  if (which == StandardStream::kNull) {
    h = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail(static_cast<int>(GetLastError()));
  } else {
    const bool input = which == StandardStream::kInput;
    // The C library's stream too: anything it writes or reads there must not turn "\n" into
    // "\r\n" or stop at a Ctrl-Z byte.
    _setmode(_fileno(input ? stdin : stdout), _O_BINARY);
    const HANDLE own = GetStdHandle(input ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
    if (own == INVALID_HANDLE_VALUE || own == nullptr) {
      return Fail(own == nullptr ? ERROR_INVALID_HANDLE : static_cast<int>(GetLastError()));
    }
    if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &h, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      return Fail(static_cast<int>(GetLastError()));
    }
  }
  m_handle = h;
  return true;
}

}  // namespace quenby
