#pragma once
// Runs programs the way a shell would, for the end-to-end tests: the real quenby binary and
// the tools a user checks its outputs with (soxi, ogginfo).

#include <sys/types.h>

#include <string>
#include <vector>

namespace quenby::test {

struct ProcessResult {
  int exitCode = -1;  // -1 when the process did not exit normally
  int signal = 0;     // the signal that ended it, if one did
  std::string out;    // stdout
  std::string err;    // stderr (or what went to the terminal, for RunOnTerminal)
};

struct ProcessOptions {
  std::string cwd;                       // empty: the test's own
  std::vector<std::string> environment;  // "NAME=value" added to (or replacing in) ours
  std::string stderrFile;                // RunningProcess only: where stderr goes (else /dev/null)
  std::string stdoutFile;                // RunningProcess only: where stdout goes (else /dev/null)
};

// Options that run the program in `cwd`.
inline ProcessOptions InFolder(const std::string& cwd) {
  ProcessOptions options;
  options.cwd = cwd;
  return options;
}

// argv[0] is the program (a path, or a name looked up in PATH).
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// As RunProcess, but stderr is a pseudo-terminal, as when a user runs the program in a shell.
ProcessResult RunOnTerminal(const std::vector<std::string>& argv,
                            const ProcessOptions& options = {});

// A process left running so that a test can signal it; stdout goes to /dev/null.
class RunningProcess {
 public:
  RunningProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
  ~RunningProcess();
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  bool Exited();  // without waiting
  void Signal(int signal);
  ProcessResult Wait();

 private:
  pid_t m_pid = -1;
  bool m_reaped = false;
  int m_status = 0;
};

// One soxi field of a WAV file: -c channels, -b bits, -r rate, -s samples per channel; -1 (and a
// test failure) when soxi cannot read it.
long Soxi(const std::string& flag, const std::string& path);
// Every file and folder below `root`, as relative paths with '/' between names, sorted.
std::vector<std::string> RelativePaths(const std::string& root);
// The lines of a program's output, without their line feeds.
std::vector<std::string> Lines(const std::string& text);
// The plain progress line of one input ("[3/12] b.nwk: 40 entries"), written where stderr is no
// terminal, and the closing summary line ("converted 12 inputs ... in 2.3 s; 2 failed", or
// pack's "packed 3 inputs ...").
bool IsProgressLine(const std::string& line);
bool IsSummaryLine(const std::string& line);
// The lines of stderr that report on inputs: those of Lines() but the progress lines and the
// summary, which tests/cli/progress_display_test.cpp checks.
std::vector<std::string> ReportLines(const std::string& text);

}  // namespace quenby::test
