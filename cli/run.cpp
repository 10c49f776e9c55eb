#include "cli/run.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "batch/input_kind.h"
#include "cli/convert_inputs.h"
#include "cli/escape.h"
#include "cli/input_list.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "cli/output_folder.h"
#include "cli/pack_command.h"
#include "cli/reporting_ui.h"
#include "cli/terminal.h"
#include "cli/terminal_ui.h"
#include "platform/path.h"

#ifndef QUENBY_VERSION
#error "QUENBY_VERSION must be defined by the build"
#endif

namespace quenby::cli {

namespace {

// Inputs that will produce nothing although they exist; not failures, but worth a word.
void WarnAboutSkipped(const CliOptions& options, const InputList& list) {
  for (size_t input : list.emptyFolders) {
    std::fprintf(stderr, "quenby: %s: no .nwa, .nwk or .ovk files in this folder\n",
                 EscapedText(options.inputs[input]).c_str());
  }
  for (size_t i = 0; i < list.items.size(); ++i) {
    if (KindOf(list.items[i].name) != InputKind::kOther) continue;
    std::fprintf(stderr, "quenby: %s: not an .nwa, .nwk or .ovk file, skipped\n",
                 EscapedText(list.itemPaths[i]).c_str());
  }
}

// What the parser takes but the program does not do yet: named so that a run never quietly
// ignores an option the user asked for. Null when everything asked for is there.
const char* NotAvailableYet(const CliOptions& o) {
  if (o.verb == Verb::kPack) return nullptr;  // pack does all its options itself
  if (o.verb != Verb::kConvert) return SpecOf(o.verb).name;
  if (o.verbose) return "-v/--verbose";
  if (o.recursive) return "-r/--recursive";
  if (o.toStdout) {
    return o.inputs.size() == 1 && o.inputs[0] == "-" ? "the INPUT - (standard input)"
                                                      : "-c/--stdout";
  }
  if (o.progress != ProgressMode::kAuto) return "--progress";
  return nullptr;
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

  if (const char* missing = NotAvailableYet(options)) {
    std::fprintf(stderr, "quenby: %s: not available yet\n", missing);
    return kExitUsage;
  }
  if (options.verb == Verb::kPack) return RunPack(options);

  if (!options.outputFolder.empty() && !CreateFolderTree(options.outputFolder)) {
    std::fprintf(stderr, "quenby: %s: cannot create the output folder\n",
                 EscapedText(options.outputFolder).c_str());
    return kExitFailed;
  }

  InstallInterruptHandler();
  InputList list = ExpandInputs(options.inputs, options.outputFolder);
  if (!options.quiet) WarnAboutSkipped(options, list);

  TerminalUi terminal(stderr, !options.quiet && IsTerminal(stderr));
  ReportingUi ui(terminal, options, list, stderr, stdout);
  BatchResult result;
  if (!list.items.empty()) result = ConvertInputs(list, options, ui);
  ui.FinishInputs();

  bool interrupted = result.cancelled || InterruptRequested();
  if (interrupted) std::fputs("quenby: interrupted\n", stderr);
  ui.PrintClosingList(result);
  // A report that did not reach its reader (a full disk behind stdout) is a failed run, as a
  // failed output is; a reader that has gone (`| head -1`) wanted no more of it.
  const bool reported = !options.json || !ui.JsonFailed();
  if (!reported) std::fputs("quenby: cannot write the --json report to stdout\n", stderr);
  if (interrupted) return kExitInterrupted;
  return result.failedItems.empty() && list.missing.empty() && reported ? kExitOk : kExitFailed;
}

}  // namespace quenby::cli
