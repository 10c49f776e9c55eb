/*
 * Settles the fate of every input before any output is written. PlanBatch first names the paths,
 * then takes the inputs' identities if some output already exists, and then walks the list in
 * order, giving each output to the first input that wants it. That walk relies on both earlier
 * passes and on the identities being sorted, since IsAnInput searches them by halves.
 * GroupByOutput turns the group keys left by the walk into runs that must stay serial.
 */
#include "batch/batch_plan.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "archive/sound_archive.h"
#include "batch/output_keys.h"
#include "batch/output_paths.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace quenby {

namespace {

int32_t Saturate(int64_t n) {
  return static_cast<int32_t>(std::clamp<int64_t>(n, 0, std::numeric_limits<int32_t>::max()));
}

PlannedOutputs OutputsOf(const BatchItem& item, InputKind kind, OutputFormat format) {
  PlannedOutputs o;
  if (!BuildInputPath(item, o.inputPath)) return o;
  o.inputBuilt = true;
  if (kind == InputKind::kNwa) {
    o.built = BuildStreamPath(item, format, o.owned);
  } else {
    o.entryExtension = EntryExtension(kind, format);
    o.built = BuildArchivePaths(item, o.owned, o.entryBase);
  }
  return o;
}

Failure Conflict(const std::string& inputPath, const std::string& output,
                 const std::string& owner) {
  std::string detail = "its output ";
  detail += output;
  detail += " is also the output of ";
  detail += owner;
  detail += ", earlier in the list";
  return MakeFailure(FailureKind::kConflict, inputPath, std::move(detail));
}

Failure IsTheInput(const std::string& inputPath, const std::string& output) {
  std::string detail = "its output ";
  detail += output;
  detail += " is an input of this batch (a link to it): not overwritten";
  return MakeFailure(FailureKind::kConflict, inputPath, std::move(detail));
}

// The index of an archive, read once and closed again.
template <typename Archive>
Failure CountEntries(const std::string& inputPath, PlannedInput& planned) {
  Archive archive;
  if (!archive.Open(inputPath.c_str())) return archive.LastFailure();
  const int32_t count = archive.EntryCount();
  planned.entrySizes.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    planned.entrySizes.push_back(archive.EntrySize(i));
    planned.bytes += archive.EntrySize(i);
  }
  planned.counted = true;
  return {};
}

int64_t SizeOfFile(const std::string& path) {
  File file;  // opened without blocking: a FIFO is refused, not waited on
  if (!file.Open(path.c_str(), FileMode::kReadShared)) return 0;
  return std::max<int64_t>(file.Size(), 0);
}

// An archive with no entries passes as soon as its folder exists. An entry whose path does not fit
// makes the answer false, so the archive is not skipped.
bool AllEntriesExist(const PlannedInput& planned) {
  if (!IsFolder(planned.outputs.owned.c_str())) return false;
  for (size_t i = 0; i < planned.entrySizes.size(); ++i) {
    std::string path;
    if (!planned.outputs.OutputPath(static_cast<int32_t>(i), path)) return false;
    if (!PathExists(path.c_str())) return false;
  }
  return true;
}

}  // namespace

bool PlannedOutputs::OutputPath(int32_t index, std::string& path) const {
  if (!built || index < 0) return false;
  // OutputsOf leaves the extension empty for an NWA input, which marks it as having one output,
  // number 0.
  if (*entryExtension == '\0') {
    if (index != 0) return false;
    path = owned;
    return true;
  }
  return BuildEntryPath(entryBase, index, entryExtension, path);
}

int32_t PlannedInput::PlannedOutputCount() const {
  if (kind == InputKind::kNwa) return 1;
  if (kind == InputKind::kOther || !counted) return -1;
  return Saturate(static_cast<int64_t>(entrySizes.size()));
}

int32_t BatchPlan::StartTotal() const {
  if (counted) return totals.outputs;
  // An archive counts as one here and is raised when it opens: 3 inputs, one of them an archive of
  // 10 entries, go from 3 to 3 + 10 - 1 = 12.
  return Saturate(static_cast<int64_t>(inputs.size()));
}

bool BatchPlan::IsAnInput(const char* path) const {
  if (inputIdentities.empty()) return false;
  FileIdentity id;
  if (!GetFileIdentity(path, id)) return false;
  return std::binary_search(inputIdentities.begin(), inputIdentities.end(), id);
}

BatchPlan PlanBatch(const std::vector<BatchItem>& items, const BatchOptions& options) {
  BatchPlan plan;
  plan.counted = options.countEntries;
  plan.inputs.resize(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    PlannedInput& p = plan.inputs[i];
    p.kind = KindOf(items[i].name);
    if (p.kind == InputKind::kOther) continue;
    p.action = PlannedAction::kConvert;
    p.outputs = OutputsOf(items[i], p.kind, options.conversion.format);
  }
  auto outputsOf = [&plan](size_t i) -> const PlannedOutputs& { return plan.inputs[i].outputs; };

  // Outputs that exist already may be links to an input; only then are the inputs' identities
  // asked for, so a batch into fresh folders looks at no input twice.
  bool outputsExist = false;
  // An archive's folder stands for its entries here: no entry file can exist while the folder does
  // not.
  for (size_t i = 0; i < items.size() && !outputsExist; ++i) {
    outputsExist = outputsOf(i).built && PathExists(outputsOf(i).owned.c_str());
  }
  if (outputsExist) {
    // Inputs whose own output is new are taken too, since an existing output may be a link to some
    // other input of the list.
    for (size_t i = 0; i < items.size(); ++i) {
      FileIdentity id;
      if (plan.inputs[i].kind != InputKind::kOther && !outputsOf(i).inputPath.empty() &&
          GetFileIdentity(outputsOf(i).inputPath.c_str(), id)) {
        plan.inputIdentities.push_back(id);
      }
    }
    std::sort(plan.inputIdentities.begin(), plan.inputIdentities.end());
  }

  OutputKeys keys;
  std::map<std::string, size_t> owners;
  for (size_t i = 0; i < items.size(); ++i) {
    PlannedInput& p = plan.inputs[i];
    const PlannedOutputs& o = p.outputs;
    if (p.kind == InputKind::kOther || !o.built) continue;
    const std::string key = keys.KeyOf(o.owned);
    // Ownership goes by the exact key, grouping by the lower-cased one: when x.wav and X.wav have
    // distinct keys, both inputs are converted, but in one group and so one after the other.
    p.groupKey = LowerAscii(key);
    // An owner is never replaced: of three inputs with one key, the second and third are both
    // refused naming the first, even if the first is itself refused or skipped below.
    const auto [owner, added] = owners.emplace(key, i);
    if (!added) {
      p.action = PlannedAction::kRefuse;
      p.refused = Conflict(o.inputPath, o.owned, outputsOf(owner->second).inputPath);
      continue;
    }
    if (p.kind == InputKind::kNwa && plan.IsAnInput(o.owned.c_str())) {
      p.action = PlannedAction::kRefuse;
      p.refused = IsTheInput(o.inputPath, o.owned);
      continue;
    }
    const bool archive = p.kind != InputKind::kNwa;
    // No-clobber alone needs the index only where the folder exists, as otherwise no entry can.
    // This sets the input's counted flag, not the plan's, so the progress total still rises when
    // such an archive opens.
    if (options.countEntries || (options.noClobber && archive && IsFolder(o.owned.c_str()))) {
      if (archive) {
        Failure why = p.kind == InputKind::kNwk ? CountEntries<NwkArchive>(o.inputPath, p)
                                                : CountEntries<OvkArchive>(o.inputPath, p);
        if (why) {
          p.action = PlannedAction::kRefuse;
          p.refused = std::move(why);
          continue;
        }
      } else {
        p.bytes = SizeOfFile(o.inputPath);
        p.counted = true;
      }
    }
    if (archive && p.counted && !plan.inputIdentities.empty()) {
      for (size_t e = 0; e < p.entrySizes.size(); ++e) {
        std::string path;
        if (o.OutputPath(static_cast<int32_t>(e), path) && plan.IsAnInput(path.c_str())) {
          p.action = PlannedAction::kRefuse;
          p.refused = IsTheInput(o.inputPath, path);
          break;
        }
      }
      // The break left only the entry loop; without this line the no-clobber test could turn the
      // refusal into a skip.
      if (p.action == PlannedAction::kRefuse) continue;
    }
    if (options.noClobber) {
      // An uncounted archive has an empty size list, which AllEntriesExist would accept for an
      // existing folder, hence the counted test first.
      const bool exist = archive ? p.counted && AllEntriesExist(p) : PathExists(o.owned.c_str());
      if (exist) {
        p.action = PlannedAction::kSkip;
        continue;
      }
    }
  }

  if (plan.counted) {
    // Summed in 64 bits and clamped at the end. One NWA input, an archive of 5 entries, one
    // refused and one skipped input give inputs 2, archives 1, outputs 6, refused 1.
    int64_t inputs = 0, archives = 0, outputCount = 0, bytes = 0, refused = 0;
    for (const PlannedInput& p : plan.inputs) {
      // A refused input is done in its turn, as a failure, and is counted from the start: the
      // totals never change while the batch runs.
      if (p.action == PlannedAction::kRefuse) ++refused;
      if (p.action != PlannedAction::kConvert) continue;
      ++inputs;
      if (p.kind == InputKind::kNwa) {
        ++outputCount;
      } else {
        ++archives;
        outputCount += static_cast<int64_t>(p.entrySizes.size());
      }
      bytes += p.bytes;
    }
    plan.totals = BatchTotals{Saturate(inputs), Saturate(archives), Saturate(outputCount), bytes,
                              Saturate(refused)};
  }
  return plan;
}

std::vector<std::vector<size_t>> GroupByOutput(const BatchPlan& plan) {
  std::vector<std::vector<size_t>> groups;
  std::map<std::string, size_t> groupOfKey;
  for (size_t i = 0; i < plan.inputs.size(); ++i) {
    const std::string& key = plan.inputs[i].groupKey;
    if (key.empty()) {  // no output to share: a group of its own
      groups.push_back({i});
      continue;
    }
    // The size before growing is the index the new group will get, so the group must be appended
    // at once. Keys k, empty, k give the groups {0, 2} and {1}.
    const auto [at, added] = groupOfKey.emplace(key, groups.size());
    if (added) groups.emplace_back();
    groups[at->second].push_back(i);
  }
  return groups;
}

}  // namespace quenby
