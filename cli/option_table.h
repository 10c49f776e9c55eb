#pragma once
// The verbs and options of quenby in one table. The parser's getopt_long table, the --help text
// and the checks of the man page, the README and the completion all start from it, so an option
// is added in one place.

#include <cstdint>
#include <span>
#include <string_view>

namespace quenby::cli {

enum class Verb : uint8_t {
  kConvert,  // the default: `quenby INPUT...` is `quenby convert INPUT...`
  kInfo,
  kTest,
  kPack,
};

// A set of verbs, one bit each.
using VerbSet = uint8_t;
constexpr VerbSet VerbBit(Verb verb) {
  return static_cast<VerbSet>(1u << static_cast<unsigned>(verb));
}
inline constexpr VerbSet kEveryVerb = 0x0F;

struct VerbSpec {
  Verb verb;
  const char* name;      // as typed: "convert", "info", "test", "pack"
  const char* synopsis;  // the operands after "quenby NAME [options]"
  const char* summary;   // one line for the help text
};

std::span<const VerbSpec> VerbTable();
const VerbSpec& SpecOf(Verb verb);
// Null when `word` is not a verb.
const VerbSpec* FindVerb(std::string_view word);

enum class OptionId : uint8_t {
  kOutput,
  kJobs,
  kQuiet,
  kVerbose,
  kRecursive,
  kNoClobber,
  kStdout,
  kProgress,
  kJson,
  kMemory,
  kTo,
  kCompressionLevel,
  kLevel,
  kRunLength,
  kNoRunLength,
  kBlockFrames,
  kLike,
  kEffort,
  kQuality,
  kSize,
  kRatio,
  kHelp,
  kVersion,
};

struct OptionSpec {
  OptionId id;
  const char* longName;   // without the leading "--"
  char shortName;         // 0: the option has only its long name
  const char* argument;   // the value's name in the help ("DIR", "N"); null: takes no value
  const char* valueHint;  // what a value must be, for the error messages; null without a value
  VerbSet verbs;          // the verbs it applies to
  const char* help;       // one sentence or two; the help text wraps it
};

std::span<const OptionSpec> OptionTable();
const OptionSpec& SpecOf(OptionId id);
// Exact long name (without "--"); null when there is none.
const OptionSpec* FindLongOption(std::string_view name);

}  // namespace quenby::cli
