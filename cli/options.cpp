#include "cli/options.h"

#include <charconv>
#include <string_view>

namespace quenby::cli {

const char kUsageLine[] =
    "usage: quenby [-q] [--json] [-j N] [-o DIR] INPUT...   (quenby --help for more)\n";

const char kHelpText[] =
    "usage: quenby [options] INPUT...\n"
    "\n"
    "Converts game sound files into ordinary audio files:\n"
    "  NAME.nwa  becomes NAME.wav\n"
    "  NAME.nwk  becomes the folder NAME with NAME_000.wav, NAME_001.wav, ...\n"
    "  NAME.ovk  becomes the folder NAME with NAME_000.ogg, NAME_001.ogg, ...\n"
    "Each INPUT is a file or a folder; a folder stands for its .nwa, .nwk and .ovk\n"
    "files, in sorted order. Other files are skipped.\n"
    "\n"
    "options:\n"
    "  -o, --output DIR  write every output into DIR (created if missing); without\n"
    "                    it, each input's outputs go into the input's own folder\n"
    "  -j, --jobs N      convert N inputs at once (default: one per processor);\n"
    "                    with fewer inputs, each decodes on its share of N threads;\n"
    "                    outputs and the failures reported are those of -j 1\n"
    "  -q, --quiet       show nothing but the closing list of failed inputs\n"
    "  --json            write one JSON object a line to stdout for every input:\n"
    "                    {\"input\", \"outputs\", \"result\" (converted, failed,\n"
    "                    skipped or missing), \"reason\" ({\"kind\", \"message\"} or null)}\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "  --                take every later argument as an INPUT\n"
    "\n"
    "Each input that fails is named with the reason as it fails, and again at the end.\n"
    "\n"
    "exit status: 0 everything converted, 1 some input failed (each is named),\n"
    "             2 usage error, 130 interrupted (Ctrl-C)\n"
    "\n"
    "examples:\n"
    "  quenby BGM01.NWA                 writes BGM01.wav beside it\n"
    "  quenby -o out samples            converts every sound file of samples/ into out/\n"
    "  quenby -q -o se SE.ovk VOICE.nwk\n";

ParseResult ParseOptions(int argc, const char* const* argv) {
  ParseResult result;
  CliOptions& o = result.options;
  auto fail = [&result](std::string message) {
    result.status = ParseStatus::kUsageError;
    result.error = std::move(message);
    return result;
  };

  // N of -j: a whole number from 1 to 1024.
  auto parseJobs = [&o](std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 1024) {
      return false;
    }
    o.jobs = value;
    return true;
  };

  bool onlyInputs = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // A lone "-" is a file name like any other; so is everything after "--".
    if (onlyInputs || arg.size() < 2 || arg[0] != '-') {
      o.inputs.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyInputs = true;
    } else if (arg == "-q" || arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "--json") {
      o.json = true;
    } else if (arg == "-h" || arg == "--help") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "-o" || arg == "--output") {
      if (i + 1 >= argc) return fail("option " + std::string(arg) + " needs a folder");
      o.outputFolder = argv[++i];
      if (o.outputFolder.empty()) return fail("option " + std::string(arg) + " needs a folder");
    } else if (arg.starts_with("--output=")) {
      o.outputFolder = arg.substr(9);
      if (o.outputFolder.empty()) return fail("option --output needs a folder");
    } else if (arg == "-j" || arg == "--jobs") {
      if (i + 1 >= argc || !parseJobs(argv[++i])) {
        return fail("option " + std::string(arg) + " needs a number from 1 to 1024");
      }
    } else if (arg.starts_with("--jobs=")) {
      if (!parseJobs(arg.substr(7))) return fail("option --jobs needs a number from 1 to 1024");
    } else if (arg.starts_with("-j")) {
      if (!parseJobs(arg.substr(2))) return fail("option -j needs a number from 1 to 1024");
    } else if (arg.starts_with("-o")) {
      o.outputFolder = arg.substr(2);
    } else {
      return fail("unknown option " + std::string(arg));
    }
  }
  if (!o.help && !o.version && o.inputs.empty()) return fail("no INPUT given");
  return result;
}

}  // namespace quenby::cli
