#include "platform/file.h"
#include "platform/file_faults.h"
#include "platform/long_path_win.h"

#include <windows.h>

#include <string>

#include <utility>

namespace quenby {

static HANDLE H(void* h) { return h ? static_cast<HANDLE>(h) : INVALID_HANDLE_VALUE; }

File::File(File&& other) noexcept
    : m_lastError(other.m_lastError), m_handle(std::exchange(other.m_handle, nullptr)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    m_lastError = other.m_lastError;
    m_handle = std::exchange(other.m_handle, nullptr);
  }
  return *this;
}

bool File::Open(const char* path, FileMode mode) {
  Close();
  m_lastError = 0;
  if (g_fileFaults && g_fileFaults->FailOpen(path, mode)) return Fail(AccessDeniedError());
  DWORD access = GENERIC_WRITE, share = 0, disposition = CREATE_ALWAYS;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  switch (mode) {
    case FileMode::kReadShared:
      access = GENERIC_READ;
      share = FILE_SHARE_READ;
      disposition = OPEN_EXISTING;
      break;
    case FileMode::kCreateShareRead: share = FILE_SHARE_READ; break;
    case FileMode::kCreateExclusive: break;
    case FileMode::kCreateTemporary:
      attributes = FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
      break;
    case FileMode::kOpenExistingExclusive: disposition = OPEN_EXISTING; break;
    case FileMode::kCreateNew:
      // Others may delete it while it is open: the console's close handler removes the staged
      // outputs of a batch that is still writing them.
      share = FILE_SHARE_READ | FILE_SHARE_DELETE;
      disposition = CREATE_NEW;
      break;
  }
  // A folder fails to open with "access denied", which would name the wrong fault.
  if (mode != FileMode::kCreateNew) {
    const DWORD existing = PathAttributes(path);
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY)) {
      return Fail(kNotRegularFileError);
    }
  }
  std::wstring wide;
  HANDLE h =
      NeedsWidePath(path, wide)
          ? CreateFileW(wide.c_str(), access, share, nullptr, disposition, attributes, nullptr)
          : CreateFileA(path, access, share, nullptr, disposition, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(static_cast<int>(GetLastError()));
  // Devices (NUL, CON, COM1, which any folder seems to hold) and pipes are no files to convert
  // or to write: a console read would wait for a line, a pipe for its writer.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return Fail(kNotRegularFileError);
  }
  if (mode == FileMode::kOpenExistingExclusive) SetFilePointer(h, 0, nullptr, FILE_END);
  m_handle = h;
  return true;
}

bool File::IsOpen() const { return m_handle != nullptr; }

bool File::Close() {
  if (!m_handle) return true;
  const BOOL closed = CloseHandle(H(m_handle));
  m_handle = nullptr;
  return closed ? true : Fail(static_cast<int>(GetLastError()));
}

bool File::ReadExact(void* data, size_t n) {
  if (!m_handle) return Fail(ERROR_INVALID_HANDLE);
  if (g_fileFaults && g_fileFaults->FailRead(n)) return Fail(ReadFaultError());
  auto* p = static_cast<unsigned char*>(data);
  // ReadFile takes a 32-bit count; the loop also covers pipes and network files that return
  // less than asked before the end.
  while (n > 0) {
    DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    DWORD got = 0;
    if (!ReadFile(H(m_handle), p, want, &got, nullptr)) {
      // A pipe whose writer has closed it (standard input at its end) reports that as an error.
      const DWORD error = GetLastError();
      return Fail(error == ERROR_BROKEN_PIPE ? kEndOfFile : static_cast<int>(error));
    }
    if (got == 0) return Fail(kEndOfFile);
    p += got;
    n -= got;
  }
  return true;
}

bool File::Write(const void* data, size_t n) {
  if (!m_handle) return Fail(ERROR_INVALID_HANDLE);
  auto* p = static_cast<const unsigned char*>(data);
  bool failed = false;
  if (g_fileFaults) {
    size_t written = 0;
    if (g_fileFaults->FailWrite(n, written)) {
      failed = true;
      if (written < n) n = written;
    }
  }
  while (n > 0) {
    DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    DWORD put = 0;
    if (!WriteFile(H(m_handle), p, want, &put, nullptr))
      return Fail(static_cast<int>(GetLastError()));
    if (put == 0) return Fail(OutOfSpaceError());  // a short write is lost data, not success
    p += put;
    n -= put;
  }
  return failed ? Fail(OutOfSpaceError()) : true;
}

bool File::Flush() {
  if (!m_handle) return Fail(ERROR_INVALID_HANDLE);
  return FlushFileBuffers(H(m_handle)) ? true : Fail(static_cast<int>(GetLastError()));
}

bool File::SyncToDisk() { return Flush(); }  // FlushFileBuffers reaches the disk already

bool File::Truncate() {
  if (!m_handle) return Fail(ERROR_INVALID_HANDLE);
  if (SetFilePointer(H(m_handle), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
      !SetEndOfFile(H(m_handle))) {
    return Fail(static_cast<int>(GetLastError()));
  }
  return true;
}

bool File::Seek(uint64_t position) {
  if (!m_handle) return Fail(ERROR_INVALID_HANDLE);
  if (position > static_cast<uint64_t>(INT64_MAX)) return Fail(ERROR_NEGATIVE_SEEK);
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(position);
  if (!SetFilePointerEx(H(m_handle), to, nullptr, FILE_BEGIN)) {
    return Fail(static_cast<int>(GetLastError()));
  }
  return true;
}

int64_t File::Size() const {
  if (!m_handle) return -1;
  DWORD high = 0;
  DWORD low = GetFileSize(H(m_handle), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return -1;
  return (static_cast<int64_t>(high) << 32) | low;
}

bool File::Position(int64_t& position) {
  if (!m_handle) return Fail(ERROR_INVALID_HANDLE);
  if (GetFileType(H(m_handle)) != FILE_TYPE_DISK) return Fail(ERROR_INVALID_FUNCTION);
  LARGE_INTEGER zero{}, at{};
  if (!SetFilePointerEx(H(m_handle), zero, &at, FILE_CURRENT)) {
    return Fail(static_cast<int>(GetLastError()));
  }
  position = static_cast<int64_t>(at.QuadPart);
  return true;
}

bool File::Seek(int64_t position) {
  if (!m_handle) return Fail(ERROR_INVALID_HANDLE);
  if (GetFileType(H(m_handle)) != FILE_TYPE_DISK) return Fail(ERROR_INVALID_FUNCTION);
  LARGE_INTEGER to{};
  to.QuadPart = position;
  if (!SetFilePointerEx(H(m_handle), to, nullptr, FILE_BEGIN)) {
    return Fail(static_cast<int>(GetLastError()));
  }
  return true;
}

}  // namespace quenby
