// One input's conversion through quenby.h: a batch of one item, with the batch driver's plan,
// staged outputs and reasons.

#include <string>

#include "batch/batch_convert.h"
#include "libquenby/src/handles.h"

using quenby::Failure;
using namespace quenby::capi;

namespace {

// Shows nothing; keeps what became of the one input and counts its outputs.
class QuietUi final : public quenby::BatchUi {
 public:
  void Begin(int32_t) override {}
  // Each progress event counts as one output, whatever it carries.
  void UpdateProgress(const quenby::ProgressEvent&) override { ++m_outputs; }
  bool IsCancelled() const override { return false; }
  void OnInputDone(size_t, quenby::InputOutcome outcome, const Failure& why) override {
    m_outcome = outcome;
    m_why = why;
  }
  void End() override {}
  void Report(quenby::BatchReport, const std::string&) override {}

  int64_t m_outputs = 0;
  // Starts as skipped, so an input the driver never reports on reads as not converted.
  quenby::InputOutcome m_outcome = quenby::InputOutcome::kSkipped;
  Failure m_why;
};

}  // namespace

extern "C" {

void quenby_convert_options_init(quenby_convert_options* options) {
  if (options) *options = quenby_convert_options{nullptr, 1, 0, QUENBY_OUTPUT_WAV};
}

int quenby_has_flac(void) {
#ifdef QUENBY_HAVE_FLAC
  return 1;
#else
  return 0;
#endif
}

int quenby_convert(const char* input, const quenby_convert_options* options,
                   quenby_convert_result* result) {
  if (!input) return Misuse(QUENBY_E_NULL, "no input");
  quenby_convert_options o;
  quenby_convert_options_init(&o);
  // The caller's struct replaces every default at once, so fields left at zero count as zero: one
  // thread, no no-clobber, WAV.
  if (options) o = *options;
  // Zeroed before the options are checked, so a refused or failed conversion leaves 0 and 0 in the
  // result.
  if (result) *result = quenby_convert_result{0, 0};
  if (o.output_format != QUENBY_OUTPUT_WAV &&
      (o.output_format != QUENBY_OUTPUT_FLAC || !quenby_has_flac())) {
    return Fail(quenby::MakeFailure(quenby::FailureKind::kUnsupported, input,
                                    o.output_format == QUENBY_OUTPUT_FLAC
                                        ? "this build converts to WAV only (no FLAC)"
                                        : "unknown output format"));
  }
  if (o.threads < 0 || o.threads > 1024) return Misuse(QUENBY_E_ARGUMENT, "threads out of range");
  const std::string path = input;
  const size_t slash = path.find_last_of('/');
  quenby::BatchItem item;
  // The folder and name are split at the last slash: "a.nwa" gives "." and "a.nwa", "x/a.nwa"
  // gives "x" and "a.nwa". For "/a.nwa" the slash is at 0 and one character is kept, so the folder
  // is "/" and not empty.
  item.inputFolder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  item.name = slash == std::string::npos ? path : path.substr(slash + 1);
  item.outputFolder = o.output_folder ? o.output_folder : "";
  quenby::BatchOptions batch;
  batch.conversion.threads = o.threads > 1 ? o.threads : 1;
  batch.conversion.batchedWrites = true;
  // FLAC at libFLAC's default level, 5, as the command line's --to flac.
  if (o.output_format == QUENBY_OUTPUT_FLAC) batch.conversion.format = quenby::OutputFormat::kFlac;
  batch.noClobber = o.no_clobber != 0;
  QuietUi ui;
  quenby::BatchResult done = quenby::BatchConvertItems({item}, ui, batch);
  // The batch has a single item, so the first failure is taken as the whole call's result.
  if (!done.failures.empty()) return Fail(done.failures.front().why);
  if (result) {
    result->converted = ui.m_outcome == quenby::InputOutcome::kConverted ? 1 : 0;
    // Outputs are reported only for a converted input; events counted for any other outcome are
    // dropped.
    result->outputs = result->converted ? ui.m_outputs : 0;
  }
  return Ok();
}

}  // extern "C"
