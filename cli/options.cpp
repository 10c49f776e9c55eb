#include "cli/options.h"

#include <getopt.h>

#include <charconv>
#include <cstdio>
#include <limits>
#include <vector>

#include "cli/escape.h"
#include "cli/nearest_name.h"
#include "nwa/sample_output.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace quenby::cli {

namespace {

// getopt_long's value for an option: its letter, or for a long-only option a number past every
// letter.
constexpr int kLongOnlyBase = 256;

int GetoptValue(const OptionSpec& spec, size_t index) {
  return spec.shortName != 0 ? static_cast<unsigned char>(spec.shortName)
                             : kLongOnlyBase + static_cast<int>(index);
}

const OptionSpec* SpecOfGetoptValue(int value) {
  const std::span<const OptionSpec> table = OptionTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (GetoptValue(table[i], i) == value) return &table[i];
  }
  return nullptr;
}

// "-o/--output", or "--memory" for an option without a letter.
std::string DisplayName(const OptionSpec& spec) {
  std::string name;
  if (spec.shortName != 0) {
    name = "-";
    name += spec.shortName;
    name += '/';
  }
  return name + "--" + spec.longName;
}

std::string Quoted(std::string_view text) {
  // Appended, not "\"" + ...: GCC 12 warns falsely (-Wrestrict) about inserting at the front.
  std::string out(1, '"');
  out += EscapedText(text, "\"");
  out += '"';
  return out;
}

std::string VerbNames(VerbSet verbs) {
  std::string names;
  for (const VerbSpec& verb : VerbTable()) {
    if (!(verbs & VerbBit(verb.verb))) continue;
    if (!names.empty()) names += ", ";
    names += verb.name;
  }
  return names;
}

// The message for an option that getopt_long refused: unknown, ambiguous, or with a value
// missing or not wanted. `current` is the argument that getopt_long was looking at.
std::string RefusedOption(int optionValue, std::string_view current) {
  if (const OptionSpec* spec = SpecOfGetoptValue(optionValue)) {
    if (spec->argument != nullptr) {
      return "option " + DisplayName(*spec) + " needs " + spec->valueHint;
    }
    return "option --" + std::string(spec->longName) + " takes no value";
  }
  if (optionValue != 0) {
    const char letter[] = {static_cast<char>(optionValue), 0};
    return "unknown option -" + EscapedText(letter);
  }
  // A long option that names none or several of ours.
  std::string_view name = current.substr(2);
  name = name.substr(0, name.find('='));
  std::vector<std::string_view> names;
  std::string starting;
  for (const OptionSpec& spec : OptionTable()) {
    names.emplace_back(spec.longName);
    if (!name.empty() && std::string_view(spec.longName).starts_with(name)) {
      starting += starting.empty() ? " (--" : ", --";
      starting += spec.longName;
    }
  }
  const std::string typed = "--" + EscapedText(name);
  if (starting.find(',') != std::string::npos) {
    return "option " + typed + " is ambiguous" + starting + ")";
  }
  std::string message = "unknown option " + typed;
  const std::string_view nearest = NearestName(name, names);
  if (!nearest.empty()) message += "; did you mean --" + std::string(nearest) + "?";
  return message;
}

// The verb `word` was most likely meant to be, when it is close to one and names no file: a
// mistyped verb must not be taken for an INPUT (`quenby conver a.nwa` would convert a.nwa and
// then fail on "conver"; `quenby pakc a.wav` would skip a.wav). Empty otherwise. The one check of
// the parser that asks the file system: a file named like that is an INPUT as ever.
std::string_view MistypedVerb(std::string_view word) {
  if (word.empty() || word.front() == '-' || FileNameStart(word) != 0) return {};
  std::vector<std::string_view> verbs;
  for (const VerbSpec& verb : VerbTable()) verbs.emplace_back(verb.name);
  const std::string_view nearest = NearestName(word, verbs);
  if (nearest.empty() || PathExists(std::string(word).c_str())) return {};
  return nearest;
}

// Sets the option's field from its value; an error message when the value is not one it takes.
std::optional<std::string> Apply(const OptionSpec& spec, const char* value, CliOptions& o) {
  const std::string_view text = value != nullptr ? value : "";
  auto bad = [&spec, text]() -> std::optional<std::string> {
    return "option " + DisplayName(spec) + " needs " + spec.valueHint +
           (text.empty() ? std::string() : ", not " + Quoted(text));
  };
  switch (spec.id) {
    case OptionId::kOutput:
      if (text.empty()) return bad();
      o.outputFolder = text;
      break;
    case OptionId::kJobs: {
      const auto jobs = ParseCount(text, 1, 1024);
      if (!jobs) return bad();
      o.jobs = *jobs;
      break;
    }
    case OptionId::kQuiet:
      o.quiet = true;
      o.verbose = false;
      break;
    case OptionId::kVerbose:
      o.verbose = true;
      o.quiet = false;
      break;
    case OptionId::kRecursive: o.recursive = true; break;
    case OptionId::kNoClobber: o.noClobber = true; break;
    case OptionId::kStdout: o.toStdout = true; break;
    case OptionId::kProgress: {
      const auto mode = ParseProgressMode(text);
      if (!mode) return bad();
      o.progress = *mode;
      break;
    }
    case OptionId::kJson: o.json = true; break;
    case OptionId::kMemory: {
      const auto size = ParseSize(text);
      if (!size) return bad();
      o.memoryBudget = *size;
      break;
    }
    case OptionId::kTo: {
      const auto format = ParseOutputFormat(text);
      if (!format) return bad();
      o.format = *format;
      break;
    }
    case OptionId::kCompressionLevel: {
      const auto level = ParseCount(text, 0, 8);
      if (!level) return bad();
      o.flacLevel = static_cast<int>(*level);
      break;
    }
    case OptionId::kLevel: {
      const auto level = ParseLevel(text);
      if (!level) return bad();
      o.pack.level = *level;
      break;
    }
    case OptionId::kRunLength: o.pack.runLength = true; break;
    case OptionId::kNoRunLength: o.pack.runLength = false; break;
    case OptionId::kBlockFrames: {
      const auto frames = ParseCount(text, 1, 1u << 20);
      if (!frames) return bad();
      o.pack.blockFrames = *frames;
      break;
    }
    case OptionId::kLike:
      if (text.empty()) return bad();
      o.pack.like = text;
      break;
    case OptionId::kEffort: {
      const auto effort = ParseCount(text, 0, 9);
      if (!effort) return bad();
      o.pack.effort = *effort;
      break;
    }
    case OptionId::kQuality: {
      const auto db = ParseDecimal(text);
      if (!db || *db < 0 || *db > 200) return bad();
      o.pack.quality = *db;
      break;
    }
    case OptionId::kSize: {
      if (text == "like") {
        o.pack.sizeLike = true;
        o.pack.size.reset();
        break;
      }
      const auto size = ParseSize(text);
      if (!size) return bad();
      o.pack.size = *size;
      o.pack.sizeLike = false;
      break;
    }
    case OptionId::kRatio: {
      const auto ratio = ParseDecimal(text);
      if (!ratio || !(*ratio > 1) || *ratio > 1e6) return bad();
      o.pack.ratio = *ratio;
      break;
    }
    case OptionId::kHelp: o.help = true; break;
    case OptionId::kVersion: o.version = true; break;
  }
  return std::nullopt;
}

// The combinations that are wrong whatever the files are; empty when there is none.
std::string CheckCombination(CliOptions& o) {
  if (o.inputs.empty()) return "no INPUT given";

  bool standardInput = false;
  for (const std::string& input : o.inputs) standardInput = standardInput || input == "-";
  // The messages name what was typed: -c, or the INPUT - that writes to standard output too.
  const bool typedC = o.toStdout;
  if (standardInput) {
    if (o.inputs.size() > 1) {
      return "the INPUT - (standard input) cannot be given with other INPUTs";
    }
    if (o.verb == Verb::kPack) return "pack reads files, not standard input (-)";
    if (o.recursive) return "the INPUT - (standard input) cannot be used with -r/--recursive";
    // Its WAV goes to standard output, as with -c.
    if (o.verb == Verb::kConvert) {
      if (!o.outputFolder.empty()) {
        return "the INPUT - writes to standard output; it cannot be used with -o/--output";
      }
      o.toStdout = true;
    }
  }
  if (o.toStdout) {
    if (o.inputs.size() > 1) return "-c/--stdout writes one output: give one INPUT";
    if (!o.outputFolder.empty()) return "-c/--stdout and -o/--output cannot be used together";
    if (o.recursive) return "-c/--stdout and -r/--recursive cannot be used together";
    if (!typedC) {
      const std::string given = "the INPUT - writes to standard output; it cannot be used with ";
      if (o.json) return given + "--json";
      if (o.noClobber) return given + "-n/--no-clobber";
    }
    if (o.json) return "-c/--stdout and --json cannot both write to standard output";
    if (o.noClobber) return "-c/--stdout and -n/--no-clobber cannot be used together";
  }
  if (o.flacLevel && o.format != OutputFormat::kFlac) {
    return "--compression-level sets the FLAC encoder's level: give it with --to flac";
  }
  if (o.format == OutputFormat::kFlac && !OutputFormatAvailable(OutputFormat::kFlac)) {
    return "--to flac: this build of quenby has no FLAC (it was built without libFLAC)";
  }
  const int targets =
      (o.pack.quality ? 1 : 0) + (o.pack.size || o.pack.sizeLike ? 1 : 0) + (o.pack.ratio ? 1 : 0);
  if (targets > 1) return "give one of --quality, --size and --ratio";
  if (o.pack.sizeLike && o.pack.like.empty()) return "--size like needs --like FILE";
  if (targets > 0 && o.pack.level && *o.pack.level < 0) {
    return "-l -1 stores the samples as they are; it cannot meet --quality, --size or --ratio";
  }
  if (!o.pack.like.empty()) {
    const char* given = o.pack.level         ? "-l/--level"
                        : o.pack.blockFrames ? "--block-frames"
                        : !o.pack.runLength  ? nullptr
                        : *o.pack.runLength  ? "--run-length"
                                             : "--no-run-length";
    if (given != nullptr) {
      return "--like takes the format from the original; leave out " + std::string(given);
    }
  }
  return {};
}

}  // namespace

std::optional<unsigned> ParseCount(std::string_view text, unsigned min, unsigned max) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

std::optional<int> ParseLevel(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < -1 || value > 5) {
    return std::nullopt;
  }
  return value;
}

std::optional<uint64_t> ParseSize(std::string_view text) {
  unsigned shift = 0;
  if (!text.empty()) {
    const char suffix = text.back();
    shift = suffix == 'K' || suffix == 'k'   ? 10
            : suffix == 'M' || suffix == 'm' ? 20
            : suffix == 'G' || suffix == 'g' ? 30
                                             : 0;
    if (shift != 0) text.remove_suffix(1);
  }
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value == 0) return std::nullopt;
  // The suffix multiplies: refuse what would not fit in 64 bits instead of wrapping.
  if (value > (std::numeric_limits<uint64_t>::max() >> shift)) return std::nullopt;
  return value << shift;
}

std::optional<OutputFormat> ParseOutputFormat(std::string_view text) {
  if (text == "wav") return OutputFormat::kWav;
  if (text == "flac") return OutputFormat::kFlac;
  return std::nullopt;
}

std::optional<double> ParseDecimal(std::string_view text) {
  // Digits with at most one point, read without the C locale's own decimal sign.
  double value = 0, scale = 0;
  bool digits = false;
  for (char c : text) {
    if (c == '.' && scale == 0) {
      scale = 1;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      if (scale == 0) {
        value = value * 10 + (c - '0');
      } else {
        scale /= 10;
        value += (c - '0') * scale;
      }
      if (value > 1e12) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  return value;
}

std::optional<ProgressMode> ParseProgressMode(std::string_view text) {
  if (text == "auto") return ProgressMode::kAuto;
  if (text == "plain") return ProgressMode::kPlain;
  if (text == "bar") return ProgressMode::kBar;
  return std::nullopt;
}

ParseResult ParseOptions(int argc, const char* const* argv) {
  ParseResult result;
  CliOptions& o = result.options;
  auto fail = [&result](std::string message) {
    result.status = ParseStatus::kUsageError;
    result.error = std::move(message);
    return result;
  };

  // A verb counts only as the first argument; anything else there is an INPUT or an option.
  int first = 1;
  if (argc > 1 && argv[1] != nullptr) {
    if (const VerbSpec* verb = FindVerb(argv[1])) {
      o.verb = verb->verb;
      o.verbNamed = true;
      first = 2;
    } else if (const std::string_view nearest = MistypedVerb(argv[1]); !nearest.empty()) {
      return fail("unknown verb " + EscapedText(argv[1]) + "; did you mean " +
                  std::string(nearest) + "?");
    }
  }

  // getopt_long sees the argument before the first one it parses as its program name. It may
  // reorder the array it is given (never the strings), so it gets a copy.
  std::vector<char*> args;
  for (int i = first - 1; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
  args.push_back(nullptr);
  const int count = static_cast<int>(args.size()) - 1;

  // "-": every INPUT is returned in its place (value 1), so options after INPUTs still count,
  // whatever POSIXLY_CORRECT says, and "--" still ends the options. ":": a missing value is told
  // apart from an unknown option.
  std::string shortOptions = "-:";
  std::vector<option> longOptions;
  const std::span<const OptionSpec> table = OptionTable();
  for (size_t i = 0; i < table.size(); ++i) {
    const OptionSpec& spec = table[i];
    const int hasArgument = spec.argument != nullptr ? required_argument : no_argument;
    longOptions.push_back({spec.longName, hasArgument, nullptr, GetoptValue(spec, i)});
    if (spec.shortName != 0) {
      shortOptions += spec.shortName;
      if (spec.argument != nullptr) shortOptions += ':';
    }
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // optind 0 starts getopt_long afresh (glibc, and the BSD code of MinGW-w64 and macOS), also
  // after an earlier parse that stopped half-way through a bundle of short options.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int value =
        getopt_long(count, args.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    if (value == -1) break;
    if (value == 1) {
      o.inputs.emplace_back(optarg);
      continue;
    }
    const OptionSpec* spec = value == '?' || value == ':' ? nullptr : SpecOfGetoptValue(value);
    if (spec == nullptr) {
      // getopt_long has moved past a refused long option, but not always past a short one
      // inside a bundle; the long ones are the ones whose text is needed.
      const int at = optind > 1 ? optind - 1 : 1;
      const std::string_view current = at < count && args[at] != nullptr ? args[at] : "";
      return fail(RefusedOption(optopt, current.starts_with("--") ? current : "--"));
    }
    if (!(spec->verbs & VerbBit(o.verb))) {
      return fail("option " + DisplayName(*spec) + " does not apply to " + SpecOf(o.verb).name +
                  " (only to " + VerbNames(spec->verbs) + ")");
    }
    if (std::optional<std::string> error = Apply(*spec, optarg, o)) return fail(std::move(*error));
  }
  for (int i = optind; i < count; ++i) o.inputs.emplace_back(args[i]);

  if (o.help || o.version) return result;
  if (std::string error = CheckCombination(o); !error.empty()) return fail(std::move(error));
  return result;
}

}  // namespace quenby::cli
