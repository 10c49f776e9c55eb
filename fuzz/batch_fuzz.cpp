// The batch driver over a small folder made from the fuzz input. Input layout: up to four
// files, each a kind byte (its low two bits: 0 .nwa, 1 .nwk, 2 .ovk, 3 .txt; bit 2 upper-case
// extension; bit 3 the stem "s" that several inputs may share, so their outputs collide), a
// 16-bit little-endian length (cut to what is left) and the file's bytes.
// After the batch, no input may have changed, no temporary file may be left, and every failed
// index must name an input of the batch, each at most once. The same inputs converted side by
// side by several workers must give the same failures with reasons of the same kinds, the same
// progress numbers and the same output files. Every failed input has a reason.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/batch_convert.h"
#include "batch/batch_ui.h"
#include "batch/parallel_batch.h"
#include "fuzz/fuzz_files.h"
#include "nwa/bytes.h"
#include "platform/fs.h"

using namespace quenby;
using quenby::fuzz::Finding;

namespace {

// Records the numbers of every progress update and the order of the inputs' ends.
class SilentUi : public BatchUi {
 public:
  void Begin(int32_t) override {}
  void UpdateProgress(const ProgressEvent& e) override {
    events.push_back(
        {e.name, std::to_string(e.item), std::to_string(e.done), std::to_string(e.total)});
  }
  bool IsCancelled() const override { return false; }
  void OnInputDone(size_t item, InputOutcome, const Failure&) override {
    if (!doneItems.empty() && item <= doneItems.back())
      Finding("inputs told done out of list order");
    doneItems.push_back(item);
  }
  void End() override {}
  void Report(BatchReport, const std::string&) override {}

  std::vector<std::vector<std::string>> events;
  std::vector<size_t> doneItems;
};

struct Folders {
  std::string in = fuzz::InWorkDir("in");
  std::string out = fuzz::InWorkDir("out");
  std::string out2 = fuzz::InWorkDir("out2");
  std::string tmp = fuzz::InWorkDir("tmp");
  Folders() {
    CreateFolder(in.c_str());
    CreateFolder(out.c_str());
    CreateFolder(out2.c_str());
    CreateFolder(tmp.c_str());
    // The driver's temporary files go here, where the check below can see them.
    setenv("TMPDIR", tmp.c_str(), 1);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Folders folders;
  static const char* const kExtensions[8] = {".nwa", ".nwk", ".ovk", ".txt",
                                             ".NWA", ".NWK", ".OVK", ".TXT"};
  BatchRequest request;
  request.inputFolder = folders.in;
  request.outputFolder = folders.out;
  std::vector<std::vector<uint8_t>> contents;
  size_t pos = 0;
  while (pos + 3 <= size && request.names.size() < 4) {
    const uint8_t kind = data[pos] & 7;
    size_t length = LoadU16(data + pos + 1);
    pos += 3;
    length = std::min(length, size - pos);
    const std::string unique = "f" + std::to_string(request.names.size()) + kExtensions[kind];
    std::string name = (data[pos - 3] & 8) ? std::string("s") + kExtensions[kind] : unique;
    if (std::find(request.names.begin(), request.names.end(), name) != request.names.end())
      name = unique;
    if (!fuzz::WriteWholeFile(folders.in + "/" + name, data + pos, length)) {
      Finding("cannot write an input file");
    }
    request.names.push_back(name);
    contents.emplace_back(data + pos, data + pos + length);
    pos += length;
  }

  SilentUi ui;
  const BatchResult result = BatchConvert(request, ui);
  std::vector<BatchItem> items;
  for (const std::string& name : request.names) items.push_back({folders.in, name, folders.out2});
  SilentUi ui2;
  const BatchResult parallel = ParallelBatchConvertItems(items, ui2, SideBySide(3));
  if (parallel.failureList != result.failureList || parallel.failedItems != result.failedItems) {
    Finding("the parallel batch failed other inputs than the serial one");
  }
  if (parallel.failures.size() != result.failures.size())
    Finding("the parallel batch gave other reasons");
  for (size_t i = 0; i < result.failures.size() && i < parallel.failures.size(); ++i) {
    if (result.failures[i].why.ok()) Finding("a failed input without a reason");
    if (parallel.failures[i].item != result.failures[i].item ||
        parallel.failures[i].why.kind != result.failures[i].why.kind) {
      Finding("the parallel batch gave a reason of another kind");
    }
  }
  if (result.failures.size() != result.failedItems.size())
    Finding("a failed input without its reason");
  if (ui2.events != ui.events)
    Finding("the parallel batch numbered its progress updates otherwise");
  if (ui2.doneItems != ui.doneItems) Finding("the parallel batch told other inputs done");
  if (fuzz::TreeDigest(folders.out) != fuzz::TreeDigest(folders.out2)) {
    Finding("the parallel batch wrote other outputs than the serial one");
  }

  for (size_t i = 0; i < request.names.size(); ++i) {
    std::vector<uint8_t> now;
    if (!fuzz::ReadWholeFile(folders.in + "/" + request.names[i], now) || now != contents[i]) {
      Finding("the batch changed an input file");
    }
  }
  for (const std::string& name : fuzz::FolderNames(folders.tmp)) {
    if (name.rfind("TFR", 0) == 0) Finding("a temporary file was left behind");
  }
  std::vector<size_t> failed = result.failedItems;
  std::sort(failed.begin(), failed.end());
  if (std::adjacent_find(failed.begin(), failed.end()) != failed.end()) {
    Finding("an input was listed as failed twice");
  }
  for (size_t index : failed) {
    if (index >= request.names.size()) Finding("a failed index names no input");
    const std::string& name = request.names[index];
    if (name.size() >= 4 && (name.back() == 't' || name.back() == 'T')) {
      Finding("a skipped input was listed as failed");
    }
  }
  std::string expectedList;
  for (size_t index : result.failedItems) expectedList += request.names[index] + "\n";
  if (result.failureList != expectedList)
    Finding("the failure list does not match the failed inputs");
  fuzz::EmptyFolder(folders.in);
  fuzz::EmptyFolder(folders.out);
  fuzz::EmptyFolder(folders.out2);
  fuzz::EmptyFolder(folders.tmp);
  return 0;
}
