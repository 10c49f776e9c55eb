#pragma once
// Read errors, which a real file rarely gives on demand: the n-th read request (counted from 1,
// across all files) fails while the object is installed with ScopedFileFaults.

#include <cstddef>

#include "platform/file_faults.h"

namespace quenby::test {

class FailNthRead : public FileFaults {
 public:
  explicit FailNthRead(int n) : m_left(n) {}
  bool FailRead(size_t) override { return --m_left == 0; }

 private:
  int m_left;
};

}  // namespace quenby::test
