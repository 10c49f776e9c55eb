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
  kCreateNew,  // a new file for writing, failing when the name exists; others may read it, and it
               // may be deleted while open (a staged output, see staged_file.h)
};

// LastError() of an Open that met something other than a plain file: a FIFO, a device, a socket
// (and, on Windows, a folder). No system uses the value; SystemErrorText gives "not a regular
// file". A folder on POSIX systems gets the system's own EISDIR.
inline constexpr int kNotRegularFileError = -2;
// LastError() of a kCreateNew open whose name exists (EEXIST; ERROR_FILE_EXISTS on Windows).
bool IsFileExistsError(int code);
// LastError() of an open whose file name is longer than the file system takes (ENAMETOOLONG:
// most take 255 bytes; ERROR_FILENAME_EXCED_RANGE on Windows).
bool IsNameTooLongError(int code);
// LastError() of a write to a pipe whose reader has gone (EPIPE; ERROR_NO_DATA or
// ERROR_BROKEN_PIPE on Windows).
bool IsReaderGoneError(int code);

// The files a process has without opening them by name, for File::OpenStandard.
enum class StandardStream {
  kInput,   // standard input (a pipe, a terminal, a redirected file)
  kOutput,  // standard output
  kNull,    // the system's null device (/dev/null, NUL): every write succeeds and goes nowhere
};

class File {
 public:
  File() = default;
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Opens `path` (8-bit text in the system's code page). Closes any file held before. Only plain
  // files open: a FIFO, a device or a socket fails at once with kNotRegularFileError, without
  // blocking and without reading from it (a FIFO without a writer, a terminal).
  bool Open(const char* path, FileMode mode);
  // Takes one of the process's standard streams (a duplicate of its handle, so Close leaves the
  // process's own one open), or opens the null device for writing. Unlike Open it takes pipes,
  // terminals and devices: the caller has decided that such a file is wanted. On Windows the C
  // library's stdin or stdout is switched to binary mode as well. Size() of a pipe tells
  // nothing: its caller treats the size as unknown.
  bool OpenStandard(StandardStream which);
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
  // Puts the file's bytes on the disk itself (fdatasync; FlushFileBuffers on Windows), so that
  // they survive a power cut; slow, for the few callers that need it.
  bool SyncToDisk();
  // Moves to the start and cuts the file there.
  bool Truncate();
  // Moves to `position` bytes from the start, for the next read or write. A plain file only; a
  // position beyond the end is allowed (a write there leaves a gap, a read there fails).
  bool Seek(uint64_t position);
  // Size of the open file in bytes, or -1 when it cannot be told.
  int64_t Size() const;
  // The current position, and a move to an absolute one; false for a pipe or a terminal, which
  // cannot be moved on (an encoder then leaves its stream's header as it first wrote it).
  bool Position(int64_t& position);
  bool Seek(int64_t position);

  // The system's error code of the most recent operation that failed (errno, or GetLastError()
  // on Windows); kEndOfFile when a read reached the end of the file early; 0 after a success.
  // A folder opened as a file fails with the system's "is a directory" code (POSIX) or with
  // kNotRegularFileError (Windows); any other kind of file that is not plain with the latter.
  int LastError() const { return m_lastError; }

 private:
  bool Fail(int error) {
    m_lastError = error;
    return false;
  }

  int m_lastError = 0;
#ifdef _WIN32
  void* m_handle = nullptr;  // INVALID_HANDLE_VALUE is kept as nullptr
#else
  int m_fd = -1;
#endif
};

}  // namespace quenby
