// Inputs that are not plain files: a FIFO, devices, a socket, a folder named like a sound file.
// Opening must neither block (a FIFO without a writer, a terminal) nor read from them (a device
// that never ends), and must say what the fault is.

#include "platform/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

#include "platform/fs.h"
#include "tests/support/temp_dir.h"

namespace quenby {
namespace {

#ifndef _WIN32

// Runs `open` in a child process, so that an open that blocks is killed after a few seconds
// instead of hanging the suite. The child exits with 0 when the open failed with `expected`,
// 1 when it failed otherwise, 2 when it succeeded.
enum class Outcome { kRefusedAsExpected, kOtherError, kOpened, kBlocked };

Outcome OpenInChild(const std::string& path, FileMode mode, int expected) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    File file;
    const bool opened = file.Open(path.c_str(), mode);
    ::_exit(opened ? 2 : (file.LastError() == expected ? 0 : 1));
  }
  if (pid < 0) return Outcome::kOtherError;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return Outcome::kBlocked;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!WIFEXITED(status)) return Outcome::kOtherError;
  switch (WEXITSTATUS(status)) {
    case 0: return Outcome::kRefusedAsExpected;
    case 2: return Outcome::kOpened;
    default: return Outcome::kOtherError;
  }
}

const char* Name(Outcome o) {
  switch (o) {
    case Outcome::kRefusedAsExpected: return "refused as expected";
    case Outcome::kOtherError: return "refused with another error";
    case Outcome::kOpened: return "opened";
    case Outcome::kBlocked: return "blocked";
  }
  return "?";
}

// A Unix socket bound at `path`, kept while the test runs.
class BoundSocket {
 public:
  explicit BoundSocket(const std::string& path) {
    m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (m_fd < 0 || path.size() >= sizeof address.sun_path) return;
    path.copy(address.sun_path, path.size());
    m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~BoundSocket() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool bound() const { return m_bound; }

 private:
  int m_fd = -1;
  bool m_bound = false;
};

TEST(NonRegularFile, OpeningNeverBlocksAndNamesTheFault) {
  test::TempDir dir;
  const std::string fifo = dir / "fifo.nwa";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const std::string socketPath = dir / "socket.nwa";
  BoundSocket socket(socketPath);
  ASSERT_TRUE(socket.bound());
  const std::string folder = dir / "x.nwa";
  ASSERT_TRUE(CreateFolder(folder.c_str()));
  const std::string linkToFifo = dir / "link.nwa";
  ASSERT_EQ(::symlink(fifo.c_str(), linkToFifo.c_str()), 0);

  struct Case {
    const char* what;
    std::string path;
    int expected;
  };
  const std::vector<Case> cases = {
      {"a FIFO without a writer", fifo, kNotRegularFileError},
      {"a link to a FIFO", linkToFifo, kNotRegularFileError},
      {"a character device that reads nothing", "/dev/null", kNotRegularFileError},
      {"a character device that never ends", "/dev/zero", kNotRegularFileError},
      {"a Unix socket", socketPath, kNotRegularFileError},
      {"a folder named x.nwa", folder, EISDIR},
  };
  // Writing modes too: a FIFO opened for writing waits for a reader.
  const FileMode modes[] = {FileMode::kReadShared, FileMode::kCreateShareRead,
                            FileMode::kOpenExistingExclusive};
  for (const Case& c : cases) {
    for (FileMode mode : modes) {
      const Outcome outcome = OpenInChild(c.path, mode, c.expected);
      EXPECT_EQ(outcome, Outcome::kRefusedAsExpected)
          << c.what << " (mode " << static_cast<int>(mode) << "): " << Name(outcome);
    }
  }
}

TEST(NonRegularFile, PlainFilesStillOpenForBlockingReads) {
  test::TempDir dir;
  const std::string path = dir / "a.nwa";
  ASSERT_TRUE(test::WriteFileBytes(path, {1, 2, 3}));
  File file;
  ASSERT_TRUE(file.Open(path.c_str(), FileMode::kReadShared));
  unsigned char bytes[3];
  ASSERT_TRUE(file.ReadExact(bytes, 3));
  unsigned char more;
  EXPECT_FALSE(file.ReadExact(&more, 1));
  EXPECT_EQ(file.LastError(), kEndOfFile);
}

#else

TEST(NonRegularFile, DevicesAndFoldersAreRefused) {
  test::TempDir dir;
  const std::string folder = dir / "x.nwa";
  ASSERT_TRUE(CreateFolder(folder.c_str()));
  for (const std::string& path : {std::string("NUL"), folder}) {
    File file;
    EXPECT_FALSE(file.Open(path.c_str(), FileMode::kReadShared)) << path;
    EXPECT_EQ(file.LastError(), kNotRegularFileError) << path;
  }
}

#endif

}  // namespace
}  // namespace quenby
