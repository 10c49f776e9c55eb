// The page's conversion: the inputs the page put into the file system (each in a folder of its
// own, so that equal names from different folders stay apart) go through the batch driver into
// one output folder, as the command line's `-o` does. Progress and the cancel request travel
// through the worker's JavaScript (web_library.js): a progress update, and a look at the cancel
// request, hand control back to the worker's event loop for a moment, so that the page's
// messages, a cancel among them, arrive before the next output is begun.

#include <emscripten.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "batch/batch_convert.h"
#include "batch/batch_options.h"
#include "batch/batch_ui.h"
#include "web/binding/failure_reason.h"
#include "web/binding/item_list.h"
#include "web/binding/json_text.h"

extern "C" {
// Implemented in web_library.js.
void quenby_web_begin(int32_t total);
// May suspend the conversion (Asyncify). Sizes travel as doubles: exact up to 2^53.
void quenby_web_progress(const char* name, double item, int32_t done, int32_t total, double bytes);
// outcome: the InputOutcome's value.
void quenby_web_input_done(double item, int outcome);
// May suspend the conversion (Asyncify) to take in the page's messages first.
int quenby_web_poll_cancel();
}

namespace quenby::web {

namespace {

class WorkerBatchUi final : public BatchUi {
 public:
  void Begin(int32_t total) override { quenby_web_begin(total); }
  void UpdateProgress(const ProgressEvent& event) override {
    quenby_web_progress(event.name.c_str(), static_cast<double>(event.item), event.done,
                        event.total, static_cast<double>(event.bytes));
  }
  // The page takes the input's outputs now; its reason comes with the batch's result. An input a
  // cancel left untouched has none (an archive cut off keeps those it made).
  void OnInputDone(size_t item, InputOutcome outcome, const Failure&) override {
    quenby_web_input_done(static_cast<double>(item), static_cast<int>(outcome));
  }
  // Asked before each output is begun, so a cancel that came while the previous output was
  // being made stops the batch before the next. Once asked, the batch stays cancelled, as a
  // progress display's Cancel button does.
  bool IsCancelled() const override {
    if (!m_cancelled && quenby_web_poll_cancel()) m_cancelled = true;
    return m_cancelled;
  }
  void End() override {}
  // The page lists the failures itself, each with its reason.
  void Report(BatchReport, const std::string&) override {}

 private:
  mutable bool m_cancelled = false;
};

std::string ResultJson(const BatchResult& result, const std::vector<BatchItem>& items) {
  std::string json = "{\"cancelled\":";
  json += result.cancelled ? "true" : "false";
  json += ",\"failed\":[";
  for (size_t i = 0; i < result.failures.size(); ++i) {
    const size_t index = result.failures[i].item;
    const FailureReason why = ReasonForFailedInput(items[index], result.failures[i].why);
    if (i) json += ',';
    json += "{\"index\":" + std::to_string(index) + ",\"kind\":" + JsonString(why.kind) +
            ",\"reason\":" + JsonString(why.reason) + "}";
  }
  json += "]}";
  return json;
}

}  // namespace

}  // namespace quenby::web

extern "C" {

// Converts the listed inputs into `outputFolder`; gives the batch's result as JSON:
//   {"cancelled":false,"failed":[{"index":2,"kind":"...","reason":"..."}]}
// or {"error":"memory"} when the batch ran out of memory outside what the core checks itself.
// The text stays valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* quenby_web_convert(const char* itemList,
                                                    const char* outputFolder) {
  static std::string json;
  try {
    const std::vector<quenby::BatchItem> items = quenby::web::ParseItems(itemList, outputFolder);
    quenby::web::WorkerBatchUi ui;
    // As the command line converts: the samples of several blocks gathered into one write (each
    // write of the browser's storage costs far more than the bytes it moves).
    quenby::BatchOptions options;
    options.conversion.batchedWrites = true;
    const quenby::BatchResult result = quenby::BatchConvertItems(items, ui, options);
    json = quenby::web::ResultJson(result, items);
  } catch (const std::bad_alloc&) {
    json = "{\"error\":\"memory\"}";
  }
  return json.c_str();
}

}  // extern "C"
