/*
 * Holds the verbs and options as two constant arrays and answers lookups in them by enum value, by
 * typed name or as a whole span. ParseOptions looks up the verb by name first, then builds
 * getopt_long's tables from the option span and tests each option it meets against that row's verb
 * set. A lookup by enum value has to succeed and aborts otherwise, while one by name may return
 * null, since typed text can match nothing. The value hints are only message text: Apply in
 * cli/options.cpp enforces the ranges, so a limit such as 1024 jobs is changed in both places.
 */
#include "cli/option_table.h"

#include <cstdlib>

namespace quenby::cli {

namespace {

// One-bit sets that combine with |: convert is 1, info 2, test 4, pack 8, so kConvert | kPack is
// 9. The parser ANDs a row's set with the current verb's bit: --level has 8, and 8 & 1 is 0, so
// convert refuses it. A fifth verb would need bit 16, which kEveryVerb (0x0F) does not cover.
constexpr VerbSet kConvert = VerbBit(Verb::kConvert);
constexpr VerbSet kInfo = VerbBit(Verb::kInfo);
constexpr VerbSet kTest = VerbBit(Verb::kTest);
constexpr VerbSet kPack = VerbBit(Verb::kPack);

// Row order shows in messages: the parser lists an option's verbs in this order, and a mistyped
// word equally near two verbs gets the earlier one.
const VerbSpec kVerbs[] = {
    {Verb::kConvert, "convert", "INPUT...",
     "convert each INPUT (the verb may be left out: quenby INPUT...)"},
    {Verb::kInfo, "info", "INPUT...", "describe each INPUT without writing anything"},
    {Verb::kTest, "test", "INPUT...",
     "decode every stream and entry of each INPUT without writing anything"},
    {Verb::kPack, "pack", "WAV... | FOLDER -o OUT.nwk | FOLDER -o OUT.ovk",
     "turn WAV files back into NWA files, a folder back into an archive"},
};

// The order here is the order of the help text, the man page and the README.
const OptionSpec kOptions[] = {
    {OptionId::kOutput, "output", 'o', "DIR", "a folder", kConvert | kPack,
     "write the outputs into DIR (created if missing); without it, each input's "
     "outputs go beside it; pack also takes the archive to write, OUT.nwk or OUT.ovk"},
    {OptionId::kJobs, "jobs", 'j', "N", "a number from 1 to 1024", kConvert | kTest | kPack,
     "work on N inputs at once (default: one per processor); with fewer inputs, each "
     "decodes on its share of N threads; outputs and failures are those of -j 1"},
    {OptionId::kRecursive, "recursive", 'r', nullptr, nullptr, kConvert | kInfo | kTest,
     "a folder INPUT stands for every .nwa, .nwk and .ovk file below it, not only "
     "in it; with -o the outputs mirror the folders below it"},
    {OptionId::kNoClobber, "no-clobber", 'n', nullptr, nullptr, kConvert | kPack,
     "skip an input whose outputs all exist already (overwriting is the default)"},
    {OptionId::kStdout, "stdout", 'c', nullptr, nullptr, kConvert,
     "write the one output of one NWA input to standard output; the INPUT - reads "
     "an NWA stream from standard input and does the same"},
    {OptionId::kMemory, "memory", 0, "SIZE", "a size above 0, in bytes or with K, M or G (256M)",
     kConvert | kTest,
     "hold at most SIZE bytes of archive entries at once under -j (K, M or G "
     "suffix: 256M); default 1G or a quarter of the memory, whichever is smaller"},
    {OptionId::kTo, "to", 't', "FORMAT", "wav or flac", kConvert,
     "the format of decoded streams: wav (the default) or flac, lossless FLAC files of "
     "the very same samples; OVK entries stay OGG"},
    {OptionId::kCompressionLevel, "compression-level", 0, "N", "a level from 0 to 8", kConvert,
     "FLAC compression level, as flac's -0 to -8 (default 5); only with --to flac"},
    {OptionId::kLevel, "level", 'l', "N", "a level from -1 to 5", kPack,
     "compression level: -1 stores the PCM as it is, 0 to 5 compress (default 2)"},
    {OptionId::kRunLength, "run-length", 0, nullptr, nullptr, kPack,
     "let code 0 carry run lengths (the default)"},
    {OptionId::kNoRunLength, "no-run-length", 0, nullptr, nullptr, kPack,
     "write repeated samples one by one"},
    {OptionId::kBlockFrames, "block-frames", 0, "N", "a number from 1 to 1048576", kPack,
     "frames in each block but the last (default 8192)"},
    {OptionId::kLike, "like", 0, "FILE", "a file", kPack,
     "take the format from the .nwa, .nwk or .ovk FILE in place of -l, --run-length "
     "and --block-frames; an archive keeps FILE's index and its untouched entries"},
    {OptionId::kEffort, "effort", 0, "N", "a number from 0 to 9", kPack,
     "how hard the encoder searches, 0 (fastest) to 9 (default 2)"},
    {OptionId::kQuality, "quality", 0, "DB", "a number of dB from 0 to 200", kPack,
     "choose the level and the bits to reach a segmental SNR of DB (20 ms frames) in the fewest "
     "bytes"},
    {OptionId::kSize, "size", 0, "BYTES", "a size above 0 (K, M or G suffix) or like", kPack,
     "choose the level and the bits for the best segmental SNR within BYTES (each stream, or "
     "a whole .nwk archive); like: each changed entry within its --like original's size"},
    {OptionId::kRatio, "ratio", 0, "R", "a number above 1", kPack,
     "as --size, at most the samples' size divided by R"},
    {OptionId::kQuiet, "quiet", 'q', nullptr, nullptr, kEveryVerb, "show nothing but the failures"},
    {OptionId::kVerbose, "verbose", 'v', nullptr, nullptr, kConvert | kTest | kPack,
     "name each output as it is written, each input as it passes the test"},
    {OptionId::kProgress, "progress", 0, "MODE", "auto, plain or bar", kConvert | kTest | kPack,
     "auto (the default: a bar on a terminal, plain lines otherwise), plain or bar"},
    {OptionId::kJson, "json", 0, nullptr, nullptr, kConvert | kInfo | kTest | kPack,
     "write one JSON object a line to standard output for each input"},
    {OptionId::kHelp, "help", 'h', nullptr, nullptr, kEveryVerb,
     "show this text (quenby VERB --help: the verb's options only)"},
    {OptionId::kVersion, "version", 'V', nullptr, nullptr, kEveryVerb, "show the version"},
};

}  // namespace

std::span<const VerbSpec> VerbTable() { return kVerbs; }

const VerbSpec& SpecOf(Verb verb) {
  // Searched by value, so the rows need not follow the enum's order.
  for (const VerbSpec& spec : kVerbs) {
    if (spec.verb == verb) return spec;
  }
  std::abort();  // every Verb has its row
}

// The whole word must match, case included: "Convert" and "conv" both give null. ParseOptions then
// tries the word as a near miss, and failing that as an INPUT or option.
const VerbSpec* FindVerb(std::string_view word) {
  for (const VerbSpec& spec : kVerbs) {
    if (word == spec.name) return &spec;
  }
  return nullptr;
}

// The parser numbers an option without a letter 256 plus its index in this span, so --memory, at
// index 5, is 261. It decodes the number by walking the same span, which lets rows move freely.
std::span<const OptionSpec> OptionTable() { return kOptions; }

const OptionSpec& SpecOf(OptionId id) {
  // The id cannot serve as an index: kQuiet is 2 in the enum, but row 2 is --recursive.
  for (const OptionSpec& spec : kOptions) {
    if (spec.id == id) return spec;
  }
  // A reference has no null to return, and an OptionId added without a row still compiles, so the
  // gap shows only when that id is looked up.
  std::abort();  // every OptionId has its row
}

// Unlike getopt_long, this accepts no abbreviation: "out" gives null, and so does "--output" with
// its dashes.
const OptionSpec* FindLongOption(std::string_view name) {
  for (const OptionSpec& spec : kOptions) {
    if (name == spec.longName) return &spec;
  }
  return nullptr;
}

}  // namespace quenby::cli
