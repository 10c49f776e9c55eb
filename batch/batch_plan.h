#pragma once
// A batch decided before anything is written: for every input its kind, its paths, whether it
// is converted, skipped or refused, and (when the entries are counted) what it holds.
//
// Outputs are owned: an NWA input owns OUT/STEM.wav (OUT/STEM.flac when the batch makes FLAC), an
// archive its folder OUT/STEM (and with it every entry file inside). A later input whose output an
// earlier input owns is refused with kConflict naming the earlier one: `a/x.nwa` and `b/x.nwa` with
// one output folder, `x.nwa` and `x.NWA` (both make x.wav), `x.nwk` and `x.ovk` (both OUT/x). Two
// paths are the same output when their folders are the same folder (however spelt) and their names
// are equal: byte for byte on POSIX systems, without regard to ASCII case on Windows, whose file
// systems ignore it. An NWA input's x.wav and an archive's folder x are different outputs.
//
// An output that exists already and is one of the inputs of the batch (a symbolic or hard link
// to it) is refused with kConflict, so the conversion cannot overwrite its own input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/batch_convert.h"
#include "batch/batch_options.h"
#include "batch/batch_ui.h"
#include "batch/input_kind.h"
#include "platform/failure.h"
#include "platform/file_identity.h"

namespace quenby {

enum class PlannedAction {
  kConvert,  // converted in its turn (path faults and the like still fail it then)
  kSkip,     // an extension of no kind we convert, or every output exists already (no-clobber)
  kRefuse,   // failed by the plan, with `refused` as the reason: nothing is written for it
};

// Where one input is read from and what it writes, named once here: the conversion writes
// exactly these paths and the front ends name them.
struct PlannedOutputs {
  std::string inputPath;
  std::string owned;                // the WAV (or FLAC) file, or the archive's folder
  std::string entryBase;            // archives: OUT/STEM/STEM, before each entry's number
  const char* entryExtension = "";  // archives: ".wav" or ".flac" (NWK), ".ogg" (OVK)
  bool inputBuilt = false;          // false: the input path does not fit
  bool built = false;  // false: an output path does not fit; the input fails in its turn

  // Output number `index` of the input: an NWA input's WAV file (index 0), an archive's entry
  // file. False when there is none or its path would not fit.
  bool OutputPath(int32_t index, std::string& path) const;
};

struct PlannedInput {
  InputKind kind = InputKind::kOther;
  PlannedOutputs outputs;
  PlannedAction action = PlannedAction::kSkip;
  Failure refused;
  // When its entries were counted: the index's entry sizes, and the bytes of input behind its
  // outputs (the NWA file's size, or the sum of the entry sizes).
  bool counted = false;
  std::vector<uint32_t> entrySizes;
  int64_t bytes = 0;
  // Inputs of one group are converted one after the other in list order when inputs are
  // converted side by side: outputs that only a case-insensitive file system sees as one.
  std::string groupKey;

  // The outputs it will make when converted: 1 for an NWA input, the entries of a counted
  // archive; -1 when not known before the archive is opened.
  int32_t PlannedOutputCount() const;
};

struct BatchPlan {
  std::vector<PlannedInput> inputs;  // one per item, in list order
  bool counted = false;              // BatchOptions::countEntries: every archive's index read
  BatchTotals totals;                // filled when counted
  // Identities of the inputs, sorted, when an output of the batch could already be one of them;
  // archive entries not counted by the plan are checked against them as they are written.
  std::vector<FileIdentity> inputIdentities;

  // The progress total at the start: the planned outputs when counted, else one per item.
  int32_t StartTotal() const;
  // Whether the file at `path` is one of the inputs.
  bool IsAnInput(const char* path) const;
};

BatchPlan PlanBatch(const std::vector<BatchItem>& items, const BatchOptions& options);

// Groups of item indices, each in list order, the groups in the order of their first item.
std::vector<std::vector<size_t>> GroupByOutput(const BatchPlan& plan);

}  // namespace quenby
