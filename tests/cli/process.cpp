/*
 * Starts programs as child processes for the tests and collects what they print and how they end.
 * Run takes the whole course in one call: fork, Exec in the child, Drain until both streams end,
 * then waitpid and Decode. RunningProcess returns while the child still runs, its output going to
 * files or /dev/null, so that a test can signal it or poll it before Wait; m_reaped records that
 * the child has been waited for. The functions at the end read sound files through soxi, list
 * folders and sort the lines of a program's report.
 */
#include "tests/cli/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>

namespace quenby::test {

namespace {

// Runs in the child between fork and exec. The test programs have one thread, so the child may
// still use the heap (the environment is set there).
[[noreturn]] void Exec(const std::vector<char*>& argv, const std::string& cwd, int in, int out,
                       int err) {
  // dup2 clears close-on-exec on the copy, so 0, 1 and 2 survive the exec while the originals
  // opened with O_CLOEXEC close. A negative descriptor leaves the inherited stream in place.
  if (in >= 0) dup2(in, 0);
  if (out >= 0) dup2(out, 1);
  if (err >= 0) dup2(err, 2);
  // _exit skips the exit handlers and buffered output that the child copied from the test program.
  // 126 means the folder could not be entered, 127 that execvp returned, which it does only on
  // failure.
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  execvp(argv[0], argv.data());
  _exit(127);
}

// The argument array that execvp wants, ended by a null pointer. argv points into the strings of
// owned, so owned must not change afterwards, and a copy of an Args would still point into the
// first one.
struct Args {
  std::vector<std::string> owned;
  std::vector<char*> argv;
  explicit Args(const std::vector<std::string>& a) : owned(a) {
    for (std::string& s : owned) argv.push_back(s.data());
    argv.push_back(nullptr);
  }
};

void ApplyEnvironment(const std::vector<std::string>& environment) {
  for (const std::string& e : environment) {
    // Splits at the first "=", so "A=b=c" sets A to "b=c". An entry without one is skipped.
    size_t eq = e.find('=');
    if (eq == std::string::npos) continue;
    setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
}

// Reads both streams to their ends together, so that neither pipe fills up and stalls the child.
void Drain(int outFd, std::string& out, int errFd, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up is read too: read first hands out what is left in the pipe and then returns 0
      // for its end.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // EIO is how a pseudo-terminal reports that its other side has closed.
        close(fds[i].fd);
        // poll passes over a negative descriptor, so the other stream can be read on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

void Decode(int status, ProcessResult& result) {
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

ProcessResult Run(const std::vector<std::string>& argv, const ProcessOptions& options,
                  bool terminal) {
  ProcessResult result;
  Args args(argv);
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
  int master = -1, slave = -1;
  if (terminal) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return result;
    // The pseudo-terminal takes the place of the error pipe, so the code below serves both cases.
    errPipe[0] = master;
    errPipe[1] = slave;
  } else if (pipe2(errPipe, O_CLOEXEC) != 0) {
    return result;
  }
  // Standard input is at its end from the start, so a child that reads it does not wait for a
  // keyboard.
  int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_t pid = fork();
  if (pid == 0) {
    ApplyEnvironment(options.environment);
    if (terminal) close(master);
    Exec(args.argv, options.cwd, devNull, outPipe[1], errPipe[1]);
  }
  // The parent's copies of the writing ends must go before Drain, which would otherwise wait for
  // an end that cannot come.
  close(outPipe[1]);
  close(errPipe[1]);
  if (devNull >= 0) close(devNull);
  if (pid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return result;
  }
  // Reads before waiting: a child that prints more than a pipe holds would block and not exit.
  Drain(outPipe[0], result.out, errPipe[0], result.err);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  Decode(status, result);
  return result;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  return Run(argv, options, false);
}

// Just standard error is a terminal here; standard output is still a pipe.
ProcessResult RunOnTerminal(const std::vector<std::string>& argv, const ProcessOptions& options) {
  return Run(argv, options, true);
}

RunningProcess::RunningProcess(const std::vector<std::string>& argv,
                               const ProcessOptions& options) {
  Args args(argv);
  // Opened for reading and writing, as it may serve as input and as both outputs.
  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  int err = options.stderrFile.empty()
                ? devNull
                : open(options.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int out = options.stdoutFile.empty()
                ? devNull
                : open(options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  m_pid = fork();
  if (m_pid == 0) {
    ApplyEnvironment(options.environment);
    // As a shell starts a job in the foreground: a test run in the background of a script
    // inherits SIGINT ignored, and the program rightly keeps an ignored signal ignored.
    signal(SIGINT, SIG_DFL);
    Exec(args.argv, options.cwd, devNull, out, err);
  }
  // Where no file was named the descriptor is devNull itself, which is closed once, below.
  if (err >= 0 && err != devNull) close(err);
  if (out >= 0 && out != devNull) close(out);
  if (devNull >= 0) close(devNull);
}

// Kills a child that is still running and then waits, so that no zombie is left.
RunningProcess::~RunningProcess() {
  if (m_pid > 0 && !m_reaped) {
    kill(m_pid, SIGKILL);
    Wait();
  }
}

bool RunningProcess::Exited() {
  // A child that could not be started counts as exited. WNOHANG makes waitpid return 0 while the
  // child runs; once it has ended, m_status keeps the status for Wait.
  if (m_pid <= 0 || m_reaped) return true;
  pid_t r = waitpid(m_pid, &m_status, WNOHANG);
  if (r == m_pid) m_reaped = true;
  return m_reaped;
}

void RunningProcess::Signal(int signal) {
  // After the child is reaped the system may give its number to another process, which must not
  // get the signal.
  if (m_pid > 0 && !m_reaped) kill(m_pid, signal);
}

ProcessResult RunningProcess::Wait() {
  ProcessResult result;
  if (m_pid <= 0) return result;
  // waitpid can collect a child once; later calls decode the stored status again.
  if (!m_reaped) {
    while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
    }
    m_reaped = true;
  }
  Decode(m_status, result);
  return result;
}

long Soxi(const std::string& flag, const std::string& path) {
  ProcessResult r = RunProcess({"soxi", flag, path});
  if (r.exitCode != 0) {
    ADD_FAILURE() << "soxi " << flag << " " << path << ": " << r.err;
    return -1;
  }
  // strtol stops at the first character that is no digit, so "44100\n" gives 44100.
  return std::strtol(r.out.c_str(), nullptr, 10);
}

std::vector<std::string> RelativePaths(const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    names.push_back(fs::relative(entry.path(), root).generic_string());
  }
  // The order of a directory iterator is unspecified; sorting makes lists comparable. Folders are
  // listed too.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline counts; a final newline adds no empty line: "a\n\nb\n" gives
    // "a", "", "b".
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool IsProgressLine(const std::string& line) {
  static const std::regex progress(R"(\[[0-9]+/[0-9]+\] .*)");
  return std::regex_match(line, progress);
}

bool IsSummaryLine(const std::string& line) {
  // Matches, for example, "converted 1 input in 0.5 s" and "packed 12 inputs (3 skipped) in 1:02;
  // 1 failed".
  static const std::regex summary(
      R"((converted|packed) [0-9]+ inputs?( \(.*\))? in [0-9.:]+( s)?(; .*)?)");
  return std::regex_match(line, summary);
}

std::vector<std::string> ReportLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::string& line : Lines(text)) {
    if (!IsProgressLine(line) && !IsSummaryLine(line)) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace quenby::test
