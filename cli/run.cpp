/*
 * Runs one invocation from arguments to exit status. Usage errors, help, version and the verbs
 * with their own runner return early; what remains is the conversion path. There the arguments
 * become an InputList, ConvertInputs works through it while ReportingUi and the TerminalUi it
 * wraps report, and the outcome is reduced to a tally and a status. Both displays keep references
 * into the list, so it must stay alive and unchanged until the last report.
 */
#include "cli/run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/input_kind.h"
#include "cli/convert_inputs.h"
#include "cli/escape.h"
#include "cli/info_command.h"
#include "cli/input_list.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "cli/output_folder.h"
#include "cli/pack_command.h"
#include "cli/reporting_ui.h"
#include "cli/stream_command.h"
#include "cli/summary.h"
#include "cli/terminal.h"
#include "cli/terminal_ui.h"
#include "cli/test_command.h"
#include "platform/path.h"

#ifndef QUENBY_VERSION
#error "QUENBY_VERSION must be defined by the build"
#endif

namespace quenby::cli {

namespace {

// Inputs that will produce nothing although they exist; not failures, but worth a word.
void WarnAboutSkipped(const CliOptions& options, const InputList& list) {
  for (size_t input : list.emptyFolders) {
    std::fprintf(stderr, "quenby: %s: no .nwa, .nwk or .ovk files %s this folder\n",
                 EscapedText(options.inputs[input]).c_str(),
                 options.recursive ? "in or below" : "in");
  }
  for (size_t i = 0; i < list.items.size(); ++i) {
    if (KindOf(list.items[i].name) != InputKind::kOther) continue;
    std::fprintf(stderr, "quenby: %s: not an .nwa, .nwk or .ovk file, skipped\n",
                 EscapedText(list.itemPaths[i]).c_str());
  }
}

}  // namespace

int RunQuenby(int argc, const char* const* argv) {
  ParseResult parsed = ParseOptions(argc, argv);
  if (parsed.status == ParseStatus::kUsageError) {
    std::fprintf(stderr, "quenby: %s\n%s", parsed.error.c_str(), kUsageLine);
    return kExitUsage;
  }
  const CliOptions& options = parsed.options;
  if (options.help) {
    const std::string help = options.verbNamed ? HelpText(options.verb) : HelpText();
    std::fputs(help.c_str(), stdout);
    return kExitOk;
  }
  if (options.version) {
    std::fputs("quenby " QUENBY_VERSION "\n", stdout);
    return kExitOk;
  }

  if (options.verb == Verb::kInfo) return RunInfo(options, stdout, stderr);
  if (options.verb == Verb::kTest) return RunTest(options, stdout, stderr);
  if (options.toStdout) return RunToStdout(options, stderr);

  if (options.verb == Verb::kPack) return RunPack(options);

  if (!options.outputFolder.empty()) {
    if (const int status = MakeOutputFolder(options.outputFolder)) return status;
  }

  // Installed before the folders are searched, so that an interruption during a long search is
  // noted too and shows up in the check after the batch.
  InstallInterruptHandler();
  InputList list = ExpandInputs(options.inputs, options.outputFolder, options.recursive);
  CreateItemOutputFolders(list);
  if (!options.quiet) WarnAboutSkipped(options, list);
  // Not quiet about a folder -r could not look into: its files would be missing silently.
  for (const UnreadableFolder& folder : list.unreadableFolders) {
    std::fprintf(stderr, "quenby: %s\n", UnreadableFolderText(folder).c_str());
  }

  TerminalUi terminal(stderr,
                      ChooseProgressStyle(options.progress, options.quiet, IsTerminal(stderr),
                                          std::getenv("TERM")),
                      &list.itemPaths);
  ReportingUi ui(terminal, options, list, stderr, stdout);
  BatchResult result;
  if (!list.items.empty()) result = ConvertInputs(list, options, ui);
  // Missing INPUTs are told as a later input finishes; those at the end of the command line, or
  // all of them when no batch ran, are still untold here.
  ui.FinishInputs();

  // The handler is asked as well, because with an empty list ConvertInputs did not run and result
  // cannot tell of a request.
  bool interrupted = result.cancelled || InterruptRequested();
  if (interrupted) std::fputs("quenby: interrupted\n", stderr);
  ui.PrintClosingList(result);
  RunTally tally = terminal.Tally();
  // Replaces the terminal's own count, which knows only of inputs that reached OnInputDone. Two
  // failed items, one missing INPUT and one unreadable folder give 4, and so exit status 1.
  tally.failed = static_cast<int32_t>(result.failedItems.size() + list.missing.size() +
                                      list.unreadableFolders.size());
  tally.interrupted = interrupted;
  if (!list.items.empty() && ShowSummary(tally, options.quiet)) {
    std::fprintf(stderr, "%s\n", FormatSummary(tally).c_str());
  }
  // A report that did not reach its reader (a full disk behind stdout) is a failed run, as a
  // failed output is; a reader that has gone (`| head -1`) wanted no more of it.
  const bool reported = !options.json || !ui.JsonFailed();
  if (!reported) std::fputs("quenby: cannot write the --json report to stdout\n", stderr);
  // An interruption outranks failures: with tally.failed at 3 the status is still 130.
  if (interrupted) return kExitInterrupted;
  return tally.failed == 0 && reported ? kExitOk : kExitFailed;
}

}  // namespace quenby::cli
