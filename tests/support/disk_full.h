#pragma once
// A disk that fills up: it takes `room` bytes and then no more, whatever the sizes of the writes,
// the write that crosses the limit putting out what still fits. Installed with ScopedFileFaults.

#include <cstddef>

#include "platform/file_faults.h"

namespace quenby::test {

class DiskFull : public FileFaults {
 public:
  explicit DiskFull(size_t room) : m_room(room) {}
  bool FailWrite(size_t n, size_t& written) override {
    ++writes;
    if (n <= m_room) {
      m_room -= n;
      return false;
    }
    written = m_room;
    m_room = 0;
    return true;
  }
  int writes = 0;  // write requests seen

 private:
  size_t m_room;
};

}  // namespace quenby::test
