// A stream whose reader has gone, told apart from other write failures.

#include "platform/broken_pipe.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace quenby {
namespace {

// By default SIGPIPE would end the test process at the write to the closed pipe. Ignored, it lets
// the write fail with an error instead; the destructor puts the earlier handling back.
class IgnoredSigpipe {
 public:
  IgnoredSigpipe() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &m_previous);
  }
  ~IgnoredSigpipe() { sigaction(SIGPIPE, &m_previous, nullptr); }

 private:
  struct sigaction m_previous = {};
};

TEST(BrokenPipe, ClosedReaderIsToldApartFromOtherFailures) {
  IgnoredSigpipe ignored;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::FILE* stream = ::fdopen(ends[1], "w");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(WriteToStream(stream, "read\n"), StreamWrite::kOk);
  ::close(ends[0]);
  // The text is far smaller than a stdio buffer, so the error shows only if WriteToStream flushes.
  EXPECT_EQ(WriteToStream(stream, "nobody reads this\n"), StreamWrite::kReaderGone);
  std::fclose(stream);

  std::FILE* full = std::fopen("/dev/full", "w");
  // Where this device does not exist, the check is skipped.
  if (full) {
    EXPECT_EQ(WriteToStream(full, std::string(10000, 'x')), StreamWrite::kFailed);
    std::fclose(full);
  }
}

}  // namespace
}  // namespace quenby
#endif
