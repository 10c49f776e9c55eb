/*
 * Converts a single NWA stream to standard output. The checks run before either stream is opened,
 * so a refusal with the usage status leaves standard output empty. After that, input and output
 * are opened, the command-line options are turned into ConversionOptions, and ConvertNwaStream
 * does the work. Its Failure, or one from closing the output, decides the exit status. Messages go
 * to err alone, since standard output carries the audio.
 */
#include "cli/stream_command.h"

#include <algorithm>
#include <string>
#include <thread>

#include "batch/input_kind.h"
#include "batch/output_tags_of.h"
#include "cli/run.h"
#include "cli/terminal.h"
#include "nwa/stream_convert.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace quenby::cli {

namespace {

int Refuse(std::FILE* err, const std::string& message) {
  std::fprintf(err, "quenby: %s\n", message.c_str());
  return kExitUsage;
}

}  // namespace

int RunToStdout(const CliOptions& options, std::FILE* err) {
  const std::string& path = options.inputs.front();
  const bool standardInput = path == "-";
  const std::string shown = standardInput ? "standard input" : path;
  // As gzip does: audio on a terminal is noise at best and control sequences at worst.
  if (IsTerminal(stdout)) return Refuse(err, "refusing to write audio to a terminal");
  // The stream would be typed in, or rather waited for.
  if (standardInput && IsTerminal(stdin)) {
    return Refuse(err, "refusing to read an NWA stream from a terminal");
  }
  if (options.progress == ProgressMode::kBar) {
    return Refuse(err, "--progress=bar: not available yet for -c/--stdout");
  }
  // Standard input has no path to check, so judging what arrives there is left to the conversion.
  if (!standardInput) {
    if (IsFolder(path.c_str())) {
      return Refuse(err, path + ": -c/--stdout takes an NWA file, not a folder");
    }
    switch (KindOf(path)) {
      case InputKind::kNwa: break;
      case InputKind::kNwk:
      case InputKind::kOvk:
        return Refuse(err, path +
                               ": -c/--stdout writes one output; an archive has one per entry "
                               "(use -o DIR)");
      case InputKind::kOther: return Refuse(err, path + ": -c/--stdout takes an .nwa file");
    }
  }

  File input;
  const bool opened = standardInput ? input.OpenStandard(StandardStream::kInput)
                                    : input.Open(path.c_str(), FileMode::kReadShared);
  if (!opened) {
    std::fprintf(err, "quenby: %s\n",
                 MakeFailure(FailureKind::kInputUnreadable, shown, "cannot open", input.LastError())
                     .Describe()
                     .c_str());
    return kExitFailed;
  }
  File output;
  if (!output.OpenStandard(StandardStream::kOutput)) {
    std::fprintf(err, "quenby: %s\n",
                 MakeFailure(FailureKind::kOutputCreate, "standard output", "cannot open",
                             output.LastError())
                     .Describe()
                     .c_str());
    return kExitFailed;
  }
  ConversionOptions conversion;
  conversion.batchedWrites = true;
  conversion.format = options.format;
  conversion.flacLevel = options.flacLevel.value_or(5);
  // Zero jobs means one thread per processor, but hardware_concurrency() may return 0 when it
  // cannot tell; the clamp lifts that to 1. At the other end, 200 jobs become 64.
  const unsigned threads = options.jobs != 0 ? options.jobs : std::thread::hardware_concurrency();
  conversion.threads = static_cast<int>(std::clamp(threads, 1u, 64u));
  // A FLAC stream is tagged as the file would be (standard input has no name to give).
  OutputTags tags;
  if (!standardInput) {
    const size_t nameStart = FileNameStart(path);
    const BatchItem item{path.substr(0, nameStart), path.substr(nameStart), {}};
    tags = TagsOfStream(item, item.name);
  }
  Failure why =
      ConvertNwaStream(output, input, standardInput ? -1 : input.Size(), conversion, nullptr, tags);
  // A failure that names no file gets the name of the side it concerns; one that has a path keeps
  // it.
  if (why && why.path.empty()) {
    const bool aboutOutput =
        why.kind == FailureKind::kOutputWrite || why.kind == FailureKind::kOutputCreate;
    why.path = aboutOutput ? "standard output" : shown;
  }
  // Close stands first in the condition so that it runs after a failed conversion too. Its own
  // error counts only if there was none before, which keeps the first cause.
  if (!output.Close() && why.ok()) {
    why = MakeFailure(FailureKind::kOutputWrite, "standard output", "cannot close",
                      output.LastError());
  }
  if (why.ok()) {
    if (options.verbose) std::fprintf(err, "%s -> standard output\n", shown.c_str());
    return kExitOk;
  }
  // A reader that has gone (`quenby -c a.nwa | head -c 100`) wanted no more: no message.
  if (why.kind == FailureKind::kOutputWrite && IsReaderGoneError(why.systemError)) {
    // The status still says that the output is incomplete.
    return kExitFailed;
  }
  std::fprintf(err, "quenby: %s\n", why.Describe().c_str());
  return kExitFailed;
}

}  // namespace quenby::cli
