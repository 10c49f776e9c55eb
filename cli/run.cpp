#include "cli/run.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/convert_inputs.h"
#include "cli/input_list.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "cli/output_folder.h"
#include "cli/terminal.h"
#include "cli/terminal_ui.h"
#include "platform/path.h"

#ifndef QUENBY_VERSION
#error "QUENBY_VERSION must be defined by the build"
#endif

namespace quenby::cli {

namespace {

struct FailureLine {
  size_t input;  // number of the INPUT: the report follows the order of the command line
  size_t item;   // order of the files found in one folder
  std::string text;
};

// Each failed input on a line of its own, in the order the inputs were given.
void ReportFailures(const CliOptions& options, const InputList& list, const BatchResult& result) {
  std::vector<FailureLine> lines;
  for (size_t input : list.missing) {
    lines.push_back({input, 0, options.inputs[input] + ": no such file or folder"});
  }
  for (size_t item : result.failedItems) {
    if (item >= list.items.size()) continue;
    lines.push_back({list.itemInput[item], item, list.itemPaths[item] + ": conversion failed"});
  }
  std::stable_sort(lines.begin(), lines.end(), [](const FailureLine& a, const FailureLine& b) {
    return a.input != b.input ? a.input < b.input : a.item < b.item;
  });
  for (const FailureLine& line : lines) std::fprintf(stderr, "quenby: %s\n", line.text.c_str());
}

// Inputs that will produce nothing although they exist; not failures, but worth a word.
void WarnAboutSkipped(const CliOptions& options, const InputList& list) {
  for (size_t input : list.emptyFolders) {
    std::fprintf(stderr, "quenby: %s: no .nwa, .nwk or .ovk files in this folder\n",
                 options.inputs[input].c_str());
  }
  for (size_t i = 0; i < list.items.size(); ++i) {
    if (IsSoundFileName(list.items[i].name)) continue;
    std::fprintf(stderr, "quenby: %s: not an .nwa, .nwk or .ovk file, skipped\n",
                 list.itemPaths[i].c_str());
  }
}

// What the parser takes but the program does not do yet: named so that a run never quietly
// ignores an option the user asked for. Null when everything asked for is there.
const char* NotAvailableYet(const CliOptions& o) {
  if (o.verb != Verb::kConvert) return SpecOf(o.verb).name;
  if (o.verbose) return "-v/--verbose";
  if (o.recursive) return "-r/--recursive";
  if (o.noClobber) return "-n/--no-clobber";
  if (o.toStdout) return o.inputs.size() == 1 && o.inputs[0] == "-" ? "the INPUT - (standard input)" : "-c/--stdout";
  if (o.progress != ProgressMode::kAuto) return "--progress";
  if (o.json) return "--json";
  if (o.memoryBudget != 0) return "--memory";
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

  if (!options.outputFolder.empty() && !CreateFolderTree(options.outputFolder)) {
    std::fprintf(stderr, "quenby: %s: cannot create the output folder\n",
                 options.outputFolder.c_str());
    return kExitFailed;
  }

  InstallInterruptHandler();
  InputList list = ExpandInputs(options.inputs, options.outputFolder);
  if (!options.quiet) WarnAboutSkipped(options, list);

  TerminalUi ui(stderr, !options.quiet && IsTerminal(stderr));
  BatchResult result;
  if (!list.items.empty()) result = ConvertInputs(list, options, ui);

  bool interrupted = result.cancelled || InterruptRequested();
  if (interrupted) std::fputs("quenby: interrupted\n", stderr);
  ReportFailures(options, list, result);
  if (interrupted) return kExitInterrupted;
  return result.failedItems.empty() && list.missing.empty() ? kExitOk : kExitFailed;
}

}  // namespace quenby::cli
