#include "cli/help_text.h"

#include <string_view>

namespace quenby::cli {

const char kUsageLine[] =
    "usage: quenby [convert|info|test|pack] [options] INPUT...  (quenby --help)\n";

namespace {

constexpr size_t kWidth = 79;       // columns a line may take
constexpr size_t kTextColumn = 24;  // where the options' texts start
constexpr char kUnbreakableSpace = '\x01';

// Appends `text` as words filled into lines from `column` to kWidth; the first line starts at
// whatever `out` already holds on its last line, padded to `column` (or on a line of its own when
// that is already past it).
void AppendWrapped(std::string& out, std::string_view text, size_t column) {
  size_t lineStart = out.rfind('\n');
  lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
  size_t used = out.size() - lineStart;
  if (used > 0 && used + 1 > column) {  // at least one space between the option and its text
    out += '\n';
    used = 0;
  }
  out.append(column - used, ' ');
  used = column;
  bool lineHasWord = false;
  while (!text.empty()) {
    const size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    if (word.empty()) continue;
    if (lineHasWord && used + 1 + word.size() > kWidth) {
      out += '\n';
      out.append(column, ' ');
      used = column;
      lineHasWord = false;
    }
    if (lineHasWord) {
      out += ' ';
      ++used;
    }
    out += word;
    used += word.size();
    lineHasWord = true;
  }
  out += '\n';
}

std::string VerbList(VerbSet verbs) {
  std::string list;
  for (const VerbSpec& verb : VerbTable()) {
    if (!(verbs & VerbBit(verb.verb))) continue;
    if (!list.empty()) list += ", ";
    list += verb.name;
  }
  return list;
}

void AppendOption(std::string& out, const OptionSpec& option, bool tagVerbs) {
  out += "  ";
  if (option.shortName != 0) {
    out += '-';
    out += option.shortName;
    out += ", ";
  } else {
    out += "    ";
  }
  out += "--";
  out += option.longName;
  if (option.argument != nullptr) {
    out += ' ';
    out += option.argument;
  }
  std::string text = option.help;
  if (tagVerbs && option.verbs != kEveryVerb) text += " [" + VerbList(option.verbs) + "]";
  // The list of verbs stays on one line: its spaces do not break until the text is wrapped.
  const size_t tag = text.find(" [");
  if (tag != std::string::npos) {
    for (size_t i = tag + 1; i < text.size(); ++i) {
      if (text[i] == ' ') text[i] = kUnbreakableSpace;
    }
  }
  const size_t start = out.size();
  AppendWrapped(out, text, kTextColumn);
  for (size_t i = start; i < out.size(); ++i) {
    if (out[i] == kUnbreakableSpace) out[i] = ' ';
  }
}

void AppendSynopsis(std::string& out, const VerbSpec& verb, bool first) {
  out += first ? "usage: " : "       ";
  out += "quenby ";
  out += verb.name;
  out += " [options] ";
  out += verb.synopsis;
  out += '\n';
}

const char kWhatItDoes[] =
    "\n"
    "Converts game sound files into ordinary audio files:\n"
    "  NAME.nwa  becomes NAME.wav\n"
    "  NAME.nwk  becomes the folder NAME with NAME_000.wav, NAME_001.wav, ...\n"
    "  NAME.ovk  becomes the folder NAME with NAME_000.ogg, NAME_001.ogg, ...\n"
    "With --to flac, NAME.flac and NAME_000.flac, ... in place of the .wav files.\n"
    "Each INPUT is a file or a folder; a folder stands for its .nwa, .nwk and .ovk\n"
    "files, in sorted order. The INPUT - is standard input.\n";

void AppendEndOfOptions(std::string& out) {
  out += "  --";
  AppendWrapped(out, "take every later argument as an INPUT", kTextColumn);
}

const char kClosing[] =
    "\n"
    "A verb is only recognised as the first argument; a file named like one is\n"
    "given as ./info, or after the verb and --: quenby convert -- info.\n"
    "Options may come before or after the INPUTs; short ones may be bundled (-qj2).\n"
    "\n"
    "exit status: 0 everything done, 1 some input failed (each is named),\n"
    "             2 usage error, 128 + the signal's number when interrupted\n"
    "             (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP)\n"
    "\n"
    "examples:\n"
    "  quenby BGM01.NWA                 writes BGM01.wav beside it\n"
    "  quenby -o out samples            converts samples/ into out/\n"
    "  quenby -q -o se SE.ovk VOICE.nwk\n"
    "  quenby pack -o VOICE.nwk VOICE   packs VOICE/VOICE_NNN.wav into VOICE.nwk\n";

}  // namespace

std::string HelpText() {
  // The default verb's form first, as most runs are typed.
  std::string out = "usage: quenby [options] INPUT...\n";
  for (const VerbSpec& verb : VerbTable()) AppendSynopsis(out, verb, false);
  out += kWhatItDoes;
  out += "\nverbs:\n";
  for (const VerbSpec& verb : VerbTable()) {
    out += "  ";
    out += verb.name;
    AppendWrapped(out, verb.summary, 11);
  }
  // The options of the default verb and of several verbs first, then those of pack alone.
  const VerbSet packOnly = VerbBit(Verb::kPack);
  out += "\noptions:\n";
  for (const OptionSpec& option : OptionTable()) {
    if (option.verbs != packOnly) AppendOption(out, option, true);
  }
  AppendEndOfOptions(out);
  out += "\npack options:\n";
  for (const OptionSpec& option : OptionTable()) {
    if (option.verbs == packOnly) AppendOption(out, option, false);
  }
  out += kClosing;
  return out;
}

std::string HelpText(Verb verb) {
  const VerbSpec& spec = SpecOf(verb);
  std::string out;
  AppendSynopsis(out, spec, true);
  out += '\n';
  std::string summary = std::string(spec.summary) + ".";
  summary[0] = static_cast<char>(summary[0] - 'a' + 'A');  // the summaries start in lower case
  AppendWrapped(out, summary, 0);
  out += "\noptions:\n";
  for (const OptionSpec& option : OptionTable()) {
    if (option.verbs & VerbBit(verb)) AppendOption(out, option, false);
  }
  AppendEndOfOptions(out);
  return out;
}

}  // namespace quenby::cli
