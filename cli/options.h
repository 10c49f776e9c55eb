#pragma once
// The command line of quenby, parsed and checked without touching the file system (but for one
// look: whether a first argument close to a verb names a file). The options themselves are
// listed in cli/option_table.cpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/help_text.h"
#include "cli/option_table.h"
#include "nwa/conversion_options.h"

namespace quenby::cli {

enum class ProgressMode : uint8_t {
  kAuto,   // a bar on a terminal whose TERM is not "dumb", plain lines otherwise
  kPlain,  // plain lines, never a control sequence
  kBar,    // the bar even where auto would not draw it
};

// What `pack` writes. The format settings are empty when not given, so that --like can tell
// them apart from the defaults; the packer uses the k...Default values for the empty ones.
struct PackOptions {
  static constexpr int kLevelDefault = 2;
  static constexpr bool kRunLengthDefault = true;
  static constexpr unsigned kBlockFramesDefault = 8192;
  static constexpr unsigned kEffortDefault = 2;  // the encoder's kNwaDefaultEffort

  std::optional<int> level;             // -l, --level: -1 to 5
  std::optional<bool> runLength;        // --run-length / --no-run-length, the later wins
  std::optional<unsigned> blockFrames;  // --block-frames: 1 to 1048576
  std::string like;                     // --like FILE; empty: not given
  std::optional<unsigned> effort;       // --effort: 0 to 9
  std::optional<double> quality;        // --quality DB: a segmental SNR to reach
  std::optional<uint64_t> size;         // --size BYTES: the largest stream (archive: entry)
  bool sizeLike = false;                // --size like: each entry at most its original's size
  std::optional<double> ratio;          // --ratio R: at most the PCM's size over R
};

struct CliOptions {
  Verb verb = Verb::kConvert;
  bool verbNamed = false;  // the verb was typed, not taken as the default

  std::vector<std::string> inputs;  // files and folders, as the user gave them ("-": stdin)
  std::string outputFolder;         // -o; empty: each input's outputs go beside it. For pack it
                                    // may name the archive to write (OUT.nwk, OUT.ovk)
  unsigned jobs = 0;                // -j: inputs worked on at once; 0: one per processor
  bool quiet = false;               // -q (a later -v turns it off)
  bool verbose = false;             // -v (a later -q turns it off)
  bool recursive = false;           // -r
  bool noClobber = false;           // -n
  bool toStdout = false;            // -c; also set for the INPUT "-"
  ProgressMode progress = ProgressMode::kAuto;
  bool json = false;                         // --json
  uint64_t memoryBudget = 0;                 // --memory in bytes; 0: the default budget
  OutputFormat format = OutputFormat::kWav;  // -t, --to
  std::optional<int> flacLevel;              // --compression-level: 0 to 8; empty: 5
  PackOptions pack;                          // pack's own options
  bool help = false;                         // -h: show HelpText() or HelpText(verb), nothing else
  bool version = false;                      // -V
};

enum class ParseStatus {
  kOk,
  kUsageError,  // `error` says what was wrong
};

struct ParseResult {
  ParseStatus status = ParseStatus::kOk;
  CliOptions options;
  std::string error;  // one line without "quenby: " in front and without a newline
};

// argv[0] is the program name and is not looked at. The first argument may be a verb; otherwise
// the verb is convert and that argument an INPUT or an option. Options may come before and
// after the INPUTs (GNU argument permutation, also under POSIXLY_CORRECT); "--" ends them.
// Every value and the combinations that need no file system are checked here: after kOk only
// the checks against files are left (-o onto an existing file, -c with an archive, ...).
// Uses getopt_long, whose state is global: call it from one thread at a time.
ParseResult ParseOptions(int argc, const char* const* argv);

// The values of the options, for the parser and its tests. Empty results: not a valid value.
std::optional<unsigned> ParseCount(std::string_view text, unsigned min, unsigned max);
std::optional<int> ParseLevel(std::string_view text);  // -1 to 5
std::optional<uint64_t> ParseSize(std::string_view text);
std::optional<double> ParseDecimal(
    std::string_view
        text);  // digits, an optional point and digits  // 1 and up; K, M, G: 2^10, 2^20, 2^30
std::optional<ProgressMode> ParseProgressMode(std::string_view text);
std::optional<OutputFormat> ParseOutputFormat(std::string_view text);  // wav, flac

}  // namespace quenby::cli
