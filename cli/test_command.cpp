#include "cli/test_command.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/ogg_pages.h"
#include "archive/sound_archive.h"
#include "batch/batch_ui.h"
#include "batch/memory_budget.h"
#include "cli/escape.h"
#include "cli/interrupt.h"
#include "cli/json_line.h"
#include "cli/reading_inputs.h"
#include "cli/run.h"
#include "cli/terminal.h"
#include "cli/terminal_ui.h"
#include "nwa/stream_convert.h"
#include "platform/fs.h"
#include "platform/temp_file_registry.h"

namespace quenby::cli {

namespace {

// Decoding for the test only: the samples go where they cost least, gathered into large writes.
ConversionOptions TestConversion() {
  ConversionOptions options;
  options.batchedWrites = true;
  return options;
}

// The NWA stream of an open file into the null device.
Failure DecodeToNull(File& input, int64_t size) {
  File sink;
  if (!sink.OpenStandard(StandardStream::kNull)) {
    return MakeFailure(FailureKind::kOutputCreate, "", "cannot open the null device",
                       sink.LastError());
  }
  return ConvertNwaStream(sink, input, size, TestConversion());
}

Failure TestNwa(const ReadingInput& input) {
  File file;
  const bool opened = input.standardInput ? file.OpenStandard(StandardStream::kInput)
                                          : file.Open(input.path.c_str(), FileMode::kReadShared);
  if (!opened) {
    return MakeFailure(FailureKind::kInputUnreadable, ShownName(input), "cannot open",
                       file.LastError());
  }
  Failure why = DecodeToNull(file, input.standardInput ? -1 : file.Size());
  // A failure to open the null device carries no path, so the input's shown name is filled in; a
  // path already set is kept.
  if (why && why.path.empty()) why.path = ShownName(input);
  return why;
}

// One temporary file for the NWK entries of an archive, which the decoder reads as a file.
class EntryFile {
 public:
  ~EntryFile() {
    if (!m_path.empty()) DeletePath(m_path.c_str());
  }
  Failure Decode(const ByteBuffer& entry) {
    if (m_path.empty()) {
      int error = 0;
      if (!CreateTempFile("TFR", m_path, &error)) {
        const std::string folder = std::move(m_path);
        m_path.clear();
        return MakeFailure(FailureKind::kTemporaryFile, "", CannotCreateTempFile(folder), error);
      }
      m_registration = TempFileRegistration(m_path.c_str());
    }
    File file;
    if (!file.Open(m_path.c_str(), FileMode::kCreateTemporary) ||
        !file.Write(entry.Data(), entry.Size()) || !file.Close()) {
      return MakeFailure(FailureKind::kTemporaryFile, "",
                         "cannot write the temporary file " + m_path, file.LastError());
    }
    if (!file.Open(m_path.c_str(), FileMode::kReadShared)) {
      return MakeFailure(FailureKind::kTemporaryFile, "",
                         "cannot reopen the temporary file " + m_path, file.LastError());
    }
    return DecodeToNull(file, static_cast<int64_t>(entry.Size()));
  }

 private:
  std::string m_path;
  TempFileRegistration m_registration;
};

// Told for each output as it has been tested: the bytes of input it was made from.
using OutputTested = std::function<void(int64_t bytes)>;

// An archive a cancel request cut off after `tested` of its `count` entries.
Failure Interrupted(const std::string& path, int32_t tested, int32_t count) {
  return MakeFailure(FailureKind::kInterrupted, path,
                     "interrupted: " + std::to_string(tested) + " of " + std::to_string(count) +
                         (count == 1 ? " entry" : " entries") + " tested");
}

template <typename Archive>
Failure TestArchive(const std::string& path, bool nwk, MemoryBudget* memory,
                    const OutputTested& tested) {
  Archive archive;
  if (!archive.Open(path.c_str())) return archive.LastFailure();
  const int32_t count = archive.EntryCount();
  ByteBuffer entry;
  EntryFile temporary;
  // Under -j the entries held at once stay within the budget, as in a conversion.
  HeldEntryBytes held(memory);
  for (int32_t number = 0;; ++number) {
    if (InterruptRequested()) return Interrupted(path, number, count);
    const int64_t next = archive.NextEntrySize();
    if (next > 0 && held.GrowTo(static_cast<uint64_t>(next))) entry.Free();
    if (!archive.ReadNext(entry)) return archive.LastFailure();  // ok() at the end of the index
    Failure why = nwk ? temporary.Decode(entry) : CheckOggPages(entry.Data(), entry.Size());
    if (why) {
      why.path = path;
      why.detail =
          "entry " + std::to_string(number) + " of " + std::to_string(count) + ": " + why.detail;
      return why;
    }
    tested(static_cast<int64_t>(entry.Size()));
  }
}

Failure TestInput(const ReadingInput& input, int64_t size, MemoryBudget* memory,
                  const OutputTested& tested) {
  if (input.missing) return input.listed;
  switch (input.kind) {
    case InputKind::kNwa: {
      Failure why = TestNwa(input);
      if (!why) tested(size);
      return why;
    }
    case InputKind::kNwk: return TestArchive<NwkArchive>(input.path, true, memory, tested);
    case InputKind::kOvk: return TestArchive<OvkArchive>(input.path, false, memory, tested);
    case InputKind::kOther: break;
  }
  return MakeFailure(FailureKind::kUnsupported, input.path, "not an .nwa, .nwk or .ovk file");
}

unsigned Workers(const CliOptions& options, size_t inputs) {
  unsigned jobs = options.jobs != 0 ? options.jobs : std::thread::hardware_concurrency();
  jobs = std::max(jobs, 1u);
  return static_cast<unsigned>(std::min<size_t>(std::max<size_t>(inputs, 1), jobs));
}

// What the progress display is told before the first input: every archive's index read once,
// as convert's plan does, so the totals never change. Inputs that cannot be tested at all
// (missing, no sound file, an index that cannot be read) fail in their turn.
struct TestPlan {
  BatchTotals totals;
  std::vector<int32_t> outputs;  // for each input, -1 where not known
  std::vector<int64_t> bytes;    // for each NWA input, its size
};

template <typename Archive>
bool CountEntries(const std::string& path, TestPlan& plan, size_t i) {
  Archive archive;
  if (!archive.Open(path.c_str())) return false;
  plan.outputs[i] = archive.EntryCount();
  for (int32_t e = 0; e < archive.EntryCount(); ++e) plan.totals.bytes += archive.EntrySize(e);
  plan.totals.outputs += archive.EntryCount();
  ++plan.totals.archives;
  return true;
}

TestPlan PlanTest(const std::vector<ReadingInput>& inputs) {
  TestPlan plan;
  plan.outputs.assign(inputs.size(), -1);
  plan.bytes.assign(inputs.size(), 0);
  for (size_t i = 0; i < inputs.size(); ++i) {
    const ReadingInput& input = inputs[i];
    bool testable = !input.missing;
    if (testable && input.kind == InputKind::kNwa) {
      plan.outputs[i] = 1;
      ++plan.totals.outputs;
      File file;  // opened without blocking: a FIFO is refused, not waited on
      if (!input.standardInput && file.Open(input.path.c_str(), FileMode::kReadShared)) {
        plan.bytes[i] = std::max<int64_t>(file.Size(), 0);
        plan.totals.bytes += plan.bytes[i];
      }
    } else if (testable && input.kind == InputKind::kNwk) {
      testable = CountEntries<NwkArchive>(input.path, plan, i);
    } else if (testable && input.kind == InputKind::kOvk) {
      testable = CountEntries<OvkArchive>(input.path, plan, i);
    } else {
      testable = false;
    }
    ++(testable ? plan.totals.inputs : plan.totals.refused);
  }
  return plan;
}

const char* ResultName(InputOutcome outcome) {
  switch (outcome) {
    case InputOutcome::kConverted: return "ok";
    case InputOutcome::kInterrupted: return "interrupted";
    case InputOutcome::kNotStarted: return "not-started";
    case InputOutcome::kFailed:
    case InputOutcome::kSkipped: break;
  }
  return "failed";
}

// One input as the workers leave it for the reporting thread.
struct Tested {
  std::vector<int64_t> outputs;  // bytes of each output tested so far
  bool done = false;
  bool started = false;
  Failure why;
};

}  // namespace

int RunTest(const CliOptions& options, std::FILE* out, std::FILE* err) {
  if (const std::string error = ReadingUsageError(options); !error.empty()) {
    std::fprintf(err, "quenby: %s\n", error.c_str());
    return kExitUsage;
  }
  InstallInterruptHandler();
  const std::vector<ReadingInput> inputs = ReadingInputs(options);
  std::vector<std::string> names;
  for (const ReadingInput& input : inputs) names.push_back(ShownName(input));

  // The progress display of convert: a bar on a terminal, a plain line for each input elsewhere.
  TerminalUi terminal(err,
                      ChooseProgressStyle(options.progress, options.quiet, IsTerminal(err),
                                          std::getenv("TERM")),
                      &names);
  const TestPlan plan = PlanTest(inputs);
  terminal.SetPlannedOutputs(plan.outputs);
  terminal.OnPlanned(plan.totals);
  terminal.Begin(plan.totals.outputs);

  std::vector<Tested> tested(inputs.size());
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<size_t> next{0};
  const unsigned count = Workers(options, inputs.size());
  MemoryBudget memory(options.memoryBudget);
  MemoryBudget* budget = count > 1 ? &memory : nullptr;
  auto work = [&] {
    for (size_t i = next++; i < inputs.size(); i = next++) {
      // A cancel request leaves the inputs not yet begun untouched.
      if (InterruptRequested()) {
        std::lock_guard<std::mutex> lock(mutex);
        tested[i].done = true;
        changed.notify_all();
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        tested[i].started = true;
      }
      Failure why = TestInput(inputs[i], plan.bytes[i], budget, [&](int64_t bytes) {
        std::lock_guard<std::mutex> lock(mutex);
        tested[i].outputs.push_back(bytes);
        changed.notify_all();
      });
      std::lock_guard<std::mutex> lock(mutex);
      tested[i].why = std::move(why);
      tested[i].done = true;
      changed.notify_all();
    }
  };
  // The inputs are taken in order by each worker in turn, and reported in order as they are
  // tested: the input at the head of the list shows its progress as it goes.
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < count; ++w) workers.emplace_back(work);

  size_t failed = 0;
  int32_t outputsShown = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    Tested now;
    size_t shown = 0;
    for (;;) {
      std::vector<int64_t> fresh;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return tested[i].done || tested[i].outputs.size() > shown; });
        fresh.assign(tested[i].outputs.begin() + static_cast<std::ptrdiff_t>(shown),
                     tested[i].outputs.end());
        shown = tested[i].outputs.size();
        if (tested[i].done) now = tested[i];
      }
      for (int64_t bytes : fresh) {
        terminal.UpdateProgress(
            ProgressEvent{inputs[i].path, i, ++outputsShown, plan.totals.outputs, bytes});
      }
      if (now.done) break;
    }
    const Failure& why = now.why;
    InputOutcome outcome = InputOutcome::kConverted;
    if (!now.started) {
      outcome = InputOutcome::kNotStarted;
    } else if (why.kind == FailureKind::kInterrupted) {
      outcome = InputOutcome::kInterrupted;
    } else if (why) {
      outcome = InputOutcome::kFailed;
    }
    terminal.OnInputDone(i, outcome, why);
    if (outcome == InputOutcome::kFailed) {
      ++failed;
      terminal.ClearLine();
      std::fprintf(err, "quenby: %s\n", EscapedText(why.Describe()).c_str());
      terminal.DrawAgain();
    } else if (outcome == InputOutcome::kConverted && options.verbose) {
      terminal.WriteLine(EscapedText(names[i]) + ": ok");
    }
    if (options.json) {
      const bool withReason =
          outcome == InputOutcome::kFailed || outcome == InputOutcome::kInterrupted;
      std::fprintf(
          out, "%s\n",
          JsonLine(names[i], {}, ResultName(outcome), withReason ? &why : nullptr).c_str());
      std::fflush(out);
    }
  }
  for (std::thread& t : workers) t.join();
  terminal.End();

  if (InterruptRequested()) {
    std::fputs("quenby: interrupted\n", err);
    return kExitInterrupted;
  }
  if (failed > 0 && !options.quiet) {
    std::fprintf(err, "quenby: %zu of %zu inputs failed the test\n", failed, inputs.size());
  }
  const bool reported = !options.json || (std::fflush(out) == 0 && !std::ferror(out));
  if (!reported) std::fputs("quenby: cannot write the --json report to stdout\n", err);
  return failed == 0 && reported ? kExitOk : kExitFailed;
}

}  // namespace quenby::cli
