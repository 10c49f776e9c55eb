// File::OpenStandard: the process's standard streams as Files, and the null device.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace quenby {
namespace {

TEST(StandardStream, TheNullDeviceTakesEveryWrite) {
  File sink;
  ASSERT_TRUE(sink.OpenStandard(StandardStream::kNull));
  std::string big(1 << 20, 'x');
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(sink.Write(big.data(), big.size()));
  EXPECT_TRUE(sink.Close());
}

// Standard input replaced by a pipe for the test: what goes in comes out of the File, and
// closing the File leaves the process's own stream open.
TEST(StandardStream, StandardInputReadsThePipeAndStaysOpenAfterClose) {
  const char text[] = "NWA stream bytes\r\n\x1a and after the Ctrl-Z";
#ifdef _WIN32
  HANDLE reader = nullptr, writer = nullptr;
  ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
  const HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  ASSERT_TRUE(SetStdHandle(STD_INPUT_HANDLE, reader));
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(writer, text, sizeof text, &put, nullptr));
  CloseHandle(writer);
#else
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int saved = dup(STDIN_FILENO);
  ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
  close(fds[0]);
  ASSERT_EQ(write(fds[1], text, sizeof text), static_cast<ssize_t>(sizeof text));
  close(fds[1]);
#endif
  {
    File input;
    ASSERT_TRUE(input.OpenStandard(StandardStream::kInput));
    char got[sizeof text] = {};
    EXPECT_TRUE(input.ReadExact(got, sizeof got));
    EXPECT_EQ(std::string(got, sizeof got), std::string(text, sizeof text));
    char more;
    EXPECT_FALSE(input.ReadExact(&more, 1));
    EXPECT_EQ(input.LastError(), kEndOfFile);
    EXPECT_TRUE(input.Close());
    // Taken again: the process's own handle was not closed with the first File.
    File again;
    EXPECT_TRUE(again.OpenStandard(StandardStream::kInput));
  }
#ifdef _WIN32
  SetStdHandle(STD_INPUT_HANDLE, saved);
  CloseHandle(reader);
#else
  dup2(saved, STDIN_FILENO);
  close(saved);
#endif
}

}  // namespace
}  // namespace quenby
