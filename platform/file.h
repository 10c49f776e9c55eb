#pragma once
// A file handle with exactly the effects the converters rely on: every way of opening names
// its own sharing and creation rule, a read succeeds only when every byte asked for came, and a
// write only when every byte went out. Closing a closed handle does nothing.

#include <cstddef>
#include <cstdint>

#include "platform/failure.h"

namespace quenby {

enum class FileMode {
  kReadShared,             // existing file, read only; others may read it too
  kCreateShareRead,        // create or truncate for writing; others may read it meanwhile
  kCreateExclusive,        // create or truncate for writing; nobody else may open it
  kCreateTemporary,        // as kCreateExclusive, marked as a short-lived temporary file
  kOpenExistingExclusive,  // existing file for writing, nobody else may open it; positioned at its
                           // end
};

class File {
 public:
  File() = default;
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Opens `path` (8-bit text in the system's code page). Closes any file held before.
  bool Open(const char* path, FileMode mode);
  bool IsOpen() const;
  // Closes the file; false when the system reports a failure (on some file systems a write's
  // failure shows only here), true also when nothing was open. The handle is closed either way.
  bool Close();

  // Reads exactly n bytes at the current position; fewer bytes (end of file) is a failure.
  // On failure the bytes that did arrive are in `data` and the position is behind them.
  bool ReadExact(void* data, size_t n);
  // Writes all n bytes at the current position.
  bool Write(const void* data, size_t n);
  bool Flush();
  // Moves to the start and cuts the file there.
  bool Truncate();
  // Size of the open file in bytes, or -1 when it cannot be told.
  int64_t Size() const;

  // The system's error code of the most recent operation that failed (errno, or GetLastError()
  // on Windows); kEndOfFile when a read reached the end of the file early; 0 after a success.
  // A folder opened as a file fails with the system's "is a directory" code.
  int LastError() const { return m_lastError; }

 private:
  bool Fail(int error) {
    m_lastError = error;
    return false;
  }

  int m_lastError = 0;
#ifdef _WIN32
  void* handle_ = nullptr;  // INVALID_HANDLE_VALUE is kept as nullptr
#else
  int fd_ = -1;
#endif
};

}  // namespace quenby
