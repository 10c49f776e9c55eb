#pragma once
// Read errors, which a real file rarely gives on demand: the n-th read request (counted from 1,
// across all files) fails while the object is installed with ScopedFileFaults.

#include <cstddef>

#include "platform/file_faults.h"

namespace quenby::test {

class FailNthRead : public FileFaults {
 public:
  explicit FailNthRead(int n) : left_(n) {}
  bool FailRead(size_t) override { return --left_ == 0; }

 private:
  int left_;
};

}  // namespace quenby::test
