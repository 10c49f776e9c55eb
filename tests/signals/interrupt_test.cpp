// The interrupt handlers, in child processes that receive real signals: the first request is
// noted, a second one removes the live temporary files and ends the process at once, and the
// exit status is 128 + the signal's number.

#include "cli/interrupt.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/staged_file.h"
#include "tests/support/temp_dir.h"

namespace quenby::cli {
namespace {

// Runs `body` in a child process and gives its wait status.
int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

using Bytes = std::vector<unsigned char>;

struct Case {
  const char* what;
  int first;
  int second;  // 0: no second request
};

TEST(Interrupt, EveryRequestStopsTheRunAndASecondStopsAtOnce) {
  const Case cases[] = {
      {"Ctrl-C", SIGINT, 0},
      {"SIGTERM", SIGTERM, 0},
      {"SIGHUP", SIGHUP, 0},
      {"Ctrl-C twice", SIGINT, SIGINT},
      {"SIGTERM, then Ctrl-C", SIGTERM, SIGINT},
      {"SIGHUP twice", SIGHUP, SIGHUP},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string wav = dir / "a.wav";
    ASSERT_TRUE(test::WriteFileBytes(wav, {'o', 'l', 'd'}));
    const int status = InChild([&] {
      InstallInterruptHandler();
      StagedFile out;  // an output being made when the requests come
      if (!out.Open(wav.c_str()).ok() || !out.file().Write("part", 4)) return 90;
      if (InterruptRequested() || InterruptSignal() != 0) return 91;
      ::raise(c.first);
      if (!InterruptRequested() || InterruptSignal() != c.first) return 92;
      if (c.second != 0) {
        ::raise(c.second);
        return 93;  // not reached: the handler ends the process
      }
      return InterruptExitStatus();
    });
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), 128 + (c.second != 0 ? c.second : c.first)) << c.what;
    if (c.second != 0) {
      // The staged output's temporary file went with the process; the old file stayed.
      EXPECT_FALSE(test::FileExists(dir / ".a.wav.quenby-tmp")) << c.what;
    }
    EXPECT_EQ(test::ReadFileBytes(wav), (Bytes{'o', 'l', 'd'})) << c.what;
  }
}

// nohup, or a background job of a shell without job control: what was ignored at the start
// stays ignored.
TEST(Interrupt, SignalsIgnoredAtStartStayIgnored) {
  const int status = InChild([] {
    ::signal(SIGHUP, SIG_IGN);
    InstallInterruptHandler();
    ::raise(SIGHUP);
    if (InterruptRequested()) return 1;
    ::raise(SIGTERM);
    return InterruptSignal() == SIGTERM ? 0 : 2;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Interrupt, CancelledWithoutSignalExitsAsCtrlC) {
  const int status = InChild([] { return InterruptExitStatus(); });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
}

// A reader that goes away: the write fails with EPIPE and the process lives on.
TEST(Interrupt, ClosedPipeIsNoSignal) {
  const int status = InChild([] {
    IgnoreBrokenPipeSignal();
    int ends[2];
    if (::pipe(ends) != 0) return 1;
    ::close(ends[0]);
    return ::write(ends[1], "x", 1) < 0 && errno == EPIPE ? 0 : 2;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quenby::cli
