#pragma once
// Test seam for file failures that are hard to bring about for real on every machine: a disk
// that fills up, a file another program holds locked, a read error. A test installs a
// FileFaults object with ScopedFileFaults; with none installed (always, outside the tests) each
// open, read and write of a File costs one pointer test.

#include <cstddef>

#include "platform/file.h"

namespace quenby {

class FileFaults {
 public:
  virtual ~FileFaults() = default;
  // True makes File::Open fail, as for a missing or locked file.
  virtual bool FailOpen(const char* /*path*/, FileMode /*mode*/) { return false; }
  // True makes File::Write fail after putting out the first `written` bytes (capped at n), as a
  // disk that fills up in the middle of a write does.
  virtual bool FailWrite(size_t /*n*/, size_t& /*written*/) { return false; }
  // True makes File::ReadExact fail without reading.
  virtual bool FailRead(size_t /*n*/) { return false; }
};

// One process-wide hook, installed by a test around a call; the hook's methods are called on the
// threads of that call (a conversion whose blocks are decoded on several threads reads on one
// thread and writes on another). Never installed, it is only ever read.
inline FileFaults* g_fileFaults = nullptr;

class ScopedFileFaults {
 public:
  explicit ScopedFileFaults(FileFaults& faults) : m_previous(g_fileFaults) {
    g_fileFaults = &faults;
  }
  ~ScopedFileFaults() { g_fileFaults = m_previous; }
  ScopedFileFaults(const ScopedFileFaults&) = delete;
  ScopedFileFaults& operator=(const ScopedFileFaults&) = delete;

 private:
  FileFaults* m_previous;
};

}  // namespace quenby
