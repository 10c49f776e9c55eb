#pragma once
// The command line of quenby, parsed without touching the file system.

#include <string>
#include <vector>

namespace quenby::cli {

struct CliOptions {
  std::vector<std::string> inputs;  // files and folders, as the user gave them
  std::string outputFolder;         // empty: each input's outputs go beside it
  unsigned jobs = 0;                // inputs converted at once; 0: one per processor
  bool quiet = false;
  bool json = false;                // one JSON object a line on stdout per input
  bool help = false;
  bool version = false;
};

enum class ParseStatus {
  kOk,
  kUsageError,  // `error` says what was wrong
};

struct ParseResult {
  ParseStatus status = ParseStatus::kOk;
  CliOptions options;
  std::string error;
};

// argv[0] is the program name and is not looked at.
ParseResult ParseOptions(int argc, const char* const* argv);

// The one-line synopsis shown after a usage error, and the full --help text.
extern const char kUsageLine[];
extern const char kHelpText[];

}  // namespace quenby::cli
