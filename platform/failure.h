#pragma once
// Why an operation failed. The kind is what callers and tests branch on; the path and the detail
// are what a person reads ("block 12 of 40: offset table points past the end of the file"); an
// I/O fault also carries the system's error code, whose text the platform supplies. The boolean
// operations of the converters and readers are thin wrappers over these results.

#include <cstdint>
#include <string>

namespace quenby {

enum class FailureKind : uint8_t {
  kNone = 0,
  kHeader,       // a header field out of range (the detail names the field and its value)
  kOffsetTable,  // the block offset table is cut short or gives impossible block lengths
  kBlock,        // a block is cut short, longer than the stream allows, or claims too many samples
  kIndex,        // an archive's index is cut short or does not describe an archive of its kind
  kEntryCutShort,    // an archive entry runs past the end of the file
  kInputUnreadable,  // the input cannot be opened or read
  kNotRegularFile,   // the input is a folder, a FIFO, a device or a socket
  kOutputCreate,     // an output (or its folder) cannot be created
  kOutputWrite,      // an output cannot be written, flushed or closed
  kTemporaryFile,    // the temporary file cannot be made, written or reused
  kPathTooLong,      // a path would not fit the system's limit
  kTooLarge,         // more than the process can hold in memory
  kConflict,         // an output that another input of the batch owns, or that is an input itself
  kUnsupported,      // a format feature this program cannot take
  kInterrupted,      // stopped by the user before it was complete
};

// A stable name for each kind ("offset-table"), for machine-readable reports.
const char* FailureKindName(FailureKind kind);

struct Failure {
  FailureKind kind = FailureKind::kNone;
  std::string path;     // the file the failure concerns; may be empty when the caller names it
  std::string detail;   // what and where, without the path and without the system's text
  int systemError = 0;  // errno or GetLastError(); 0 for faults of the format itself

  bool ok() const { return kind == FailureKind::kNone; }
  explicit operator bool() const { return !ok(); }  // true when something failed

  // "path: detail: system text", leaving out the parts that are empty.
  std::string Describe() const;
};

inline Failure MakeFailure(FailureKind kind, std::string path, std::string detail,
                           int systemError = 0) {
  return Failure{kind, std::move(path), std::move(detail), systemError};
}

// The system's own words for an error code (strerror, or FormatMessage on Windows), "" for 0.
std::string SystemErrorText(int code);

// Error codes the portable code needs to name: a read that reached the end of the file early
// gets kEndOfFile, which no system uses.
inline constexpr int kEndOfFile = -1;
int OutOfSpaceError();    // ENOSPC / ERROR_DISK_FULL
int AccessDeniedError();  // EACCES / ERROR_ACCESS_DENIED
int ReadFaultError();     // EIO / ERROR_READ_FAULT

}  // namespace quenby
