/*
 * Runs shell commands for tests and collects their standard output; on Windows no tool is ever
 * reported as present and no command is run.
 */
#include "tests/batch/user_tools.h"

#include <cstdio>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace quenby::test {

#ifdef _WIN32

bool HaveTool(const std::string&) { return false; }
bool RunTool(const std::string&, std::string&) { return false; }
std::string Quoted(const std::string& path) { return path; }

#else

std::string Quoted(const std::string& path) {
  std::string q = "'";
  for (char c : path) {
    // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting reopened: it's becomes 'it'\''s'.
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

bool RunTool(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return false;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = ::pclose(pipe);
  // A command ended by a signal counts as failed too.
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HaveTool(const std::string& name) {
  std::string out;
  return RunTool("command -v " + Quoted(name), out);
}

#endif

}  // namespace quenby::test
