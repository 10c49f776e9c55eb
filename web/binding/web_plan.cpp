// The page's plan of a whole list, made once before any of it is converted, as the command
// line plans its batch: for every input whether it is converted, skipped or refused (a conflict
// over an output, with its reason), and how many outputs and bytes of input it stands for (every
// archive's index read once). The page then hands the inputs to several workers, each
// converting one at a time, and the list's results are those of one batch.

#include <emscripten.h>

#include <new>
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "batch/batch_plan.h"
#include "web/binding/failure_reason.h"
#include "web/binding/item_list.h"
#include "web/binding/json_text.h"

namespace quenby::web {

namespace {

const char* ActionName(PlannedAction action) {
  switch (action) {
    case PlannedAction::kConvert: return "convert";
    case PlannedAction::kSkip: return "skip";
    case PlannedAction::kRefuse: return "refuse";
  }
  return "skip";
}

std::string PlanJson(const BatchPlan& plan, const std::vector<BatchItem>& items) {
  std::string json = "{\"inputs\":[";
  for (size_t i = 0; i < plan.inputs.size(); ++i) {
    const PlannedInput& in = plan.inputs[i];
    if (i) json += ',';
    json += "{\"action\":\"";
    json += ActionName(in.action);
    json += '"';
    // An input counts as one output until its index has been read.
    const size_t outputs = in.kind == InputKind::kNwa || !in.counted ? 1 : in.entrySizes.size();
    json += ",\"outputs\":" + std::to_string(outputs) + ",\"bytes\":" + std::to_string(in.bytes);
    if (in.action == PlannedAction::kRefuse) {
      const FailureReason why = ReasonForFailedInput(items[i], in.refused);
      json += ",\"kind\":" + JsonString(why.kind) + ",\"reason\":" + JsonString(why.reason);
    }
    json += '}';
  }
  json += "]}";
  return json;
}

}  // namespace

}  // namespace quenby::web

extern "C" {

// Plans the listed inputs ("folder\tname\n" lines) with `outputFolder` as the output folder and
// `format` ("wav" or "flac": the outputs' names, and so their conflicts, follow it, as on the
// command line; the page makes the FLAC files itself from the core's WAV files);
// gives {"inputs":[{"action":"convert","outputs":N,"bytes":N}, {"action":"refuse","kind":...,
// "reason":...,...}]} or {"error":"memory"}. The text stays valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* quenby_web_plan(const char* itemList, const char* outputFolder,
                                                 const char* format) {
  static std::string json;
  try {
    const std::vector<quenby::BatchItem> items = quenby::web::ParseItems(itemList, outputFolder);
    quenby::BatchOptions options;
    options.countEntries = true;
    if (std::string(format) == "flac") options.conversion.format = quenby::OutputFormat::kFlac;
    json = quenby::web::PlanJson(quenby::PlanBatch(items, options), items);
  } catch (const std::bad_alloc&) {
    json = "{\"error\":\"memory\"}";
  }
  return json.c_str();
}

// The version the page names in its FLAC files' ENCODER tag, as the command line does.
EMSCRIPTEN_KEEPALIVE const char* quenby_web_version() { return QUENBY_VERSION; }

}  // extern "C"
