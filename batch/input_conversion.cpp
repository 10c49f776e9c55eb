#include "batch/input_conversion.h"

#include <limits>
#include <string>

#include "archive/sound_archive.h"
#include "batch/input_kind.h"
#include "batch/output_paths.h"
#include "nwa/byte_buffer.h"
#include "nwa/convert.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/replaceable.h"
#include "platform/staged_file.h"
#include "platform/temp_file_registry.h"

namespace quenby {

namespace {

// The archive, counted as one output in the starting total, now counts as many as it has
// entries. Saturates: several huge archives must not wrap the total around.
void RaiseTotal(int32_t& total, int32_t entries) {
  const int64_t raised = static_cast<int64_t>(total) + entries - 1;
  if (raised > std::numeric_limits<int32_t>::max()) {
    total = std::numeric_limits<int32_t>::max();
  } else if (raised < 0) {
    total = 0;
  } else {
    total = static_cast<int32_t>(raised);
  }
}

InputOutcome ConvertNwa(const BatchItem& item, BatchUi& ui, int32_t total,
                        const ConversionOptions& options) {
  ui.UpdateProgress(item.name, total);
  std::string inputPath, wavPath;
  if (!BuildInputPath(item, inputPath) || !BuildWavPath(item, wavPath)) return InputOutcome::kFailed;
  if (ConvertNwaFile(wavPath.c_str(), inputPath.c_str(), options).ok()) {
    return InputOutcome::kConverted;
  }
  // A half-written WAV file must not pass for a converted one, nor may an older file of that
  // name that the failed conversion did not replace; a read-only one stays.
  DeleteReplaceable(wavPath.c_str());
  return InputOutcome::kFailed;
}

// The NWK entries go through one temporary file, created before the first entry and deleted
// after the last, whichever way the archive ends.
class TemporaryNwaFile {
 public:
  TemporaryNwaFile() = default;
  ~TemporaryNwaFile() {
    if (!path_.empty()) {
      file_.Close();
      DeletePath(path_.c_str());
    }
  }
  TemporaryNwaFile(const TemporaryNwaFile&) = delete;
  TemporaryNwaFile& operator=(const TemporaryNwaFile&) = delete;

  bool Create() {
    if (!CreateTempFile("TFR", path_)) {
      path_.clear();
      return false;
    }
    registration_ = TempFileRegistration(path_.c_str());  // an interrupted run removes it too
    return file_.Open(path_.c_str(), FileMode::kCreateTemporary);
  }

  // Puts one entry into the (empty) file and converts it. The file is closed meanwhile, so the
  // converter can open it; afterwards it is open again and, after a success, empty again.
  bool Convert(const ByteBuffer& entry, const std::string& wavPath,
               const ConversionOptions& options) {
    if (!file_.Write(entry.Data(), entry.Size())) return false;
    file_.Flush();  // only the converter's view of the bytes matters; it reads them by path
    file_.Close();
    const bool converted = ConvertNwaFile(wavPath.c_str(), path_.c_str(), options).ok();
    // Not reopened: the next entry's write fails and ends the archive there.
    if (!file_.Open(path_.c_str(), FileMode::kOpenExistingExclusive)) return converted;
    // A file that could not be emptied would put the next entry behind this one, and the next
    // conversion would read this entry again: better fail at the next write.
    if (converted && !file_.Truncate()) file_.Close();
    return converted;
  }

 private:
  std::string path_;
  File file_;
  TempFileRegistration registration_;  // released after the destructor has deleted the file
};

// The archive's entries, one after the other. Returns kFailed when an output could not be made.
template <typename Archive>
InputOutcome ConvertEntries(const BatchItem& item, Archive& archive, const std::string& entryBase,
                            TemporaryNwaFile* temp, BatchUi& ui, int32_t total,
                            const ConversionOptions& options) {
  const char* extension = temp ? ".wav" : ".ogg";
  ByteBuffer entry;  // grows to the largest entry; freed with the archive
  for (int32_t number = 0;; ++number) {
    if (!archive.ReadNext(entry)) return InputOutcome::kConverted;  // end, or the archive cut short
    if (ui.IsCancelled()) return InputOutcome::kConverted;          // this entry is not written
    ui.UpdateProgress(item.name, total);
    std::string path;
    if (!BuildEntryPath(entryBase, number, extension, path)) return InputOutcome::kFailed;
    if (temp) {
      if (!temp->Convert(entry, path, options)) return InputOutcome::kFailed;
    } else {
      StagedFile out;
      if (out.Open(path.c_str())) return InputOutcome::kFailed;
      // A failed write still leaves the entry's file as far as it was written.
      const bool written = out.file().Write(entry.Data(), entry.Size());
      if (out.Commit() || !written) return InputOutcome::kFailed;
    }
  }
}

template <typename Archive>
InputOutcome ConvertArchive(const BatchItem& item, bool nwk, BatchUi& ui, int32_t& total,
                            const ConversionOptions& options) {
  std::string inputPath, folder, entryBase, firstEntry;
  // Every name this archive can need must fit before anything is written for it; only entry
  // numbers past 999 add digits later.
  if (!BuildInputPath(item, inputPath) || !BuildArchivePaths(item, folder, entryBase) ||
      !BuildEntryPath(entryBase, 0, nwk ? ".wav" : ".ogg", firstEntry)) {
    return InputOutcome::kFailed;
  }
  Archive archive;
  if (!archive.Open(inputPath.c_str())) return InputOutcome::kFailed;
  // A folder that exists already is used as it is; one that cannot be made shows up when its
  // first file cannot be created.
  CreateFolder(folder.c_str());
  TemporaryNwaFile temp;
  if (nwk && !temp.Create()) return InputOutcome::kFailed;
  RaiseTotal(total, archive.EntryCount());
  return ConvertEntries(item, archive, entryBase, nwk ? &temp : nullptr, ui, total, options);
}

}  // namespace

InputOutcome ConvertInput(const BatchItem& item, BatchUi& ui, int32_t& total,
                          const ConversionOptions& options) {
  switch (KindOf(item.name)) {
    case InputKind::kNwa: return ConvertNwa(item, ui, total, options);
    case InputKind::kNwk: return ConvertArchive<NwkArchive>(item, true, ui, total, options);
    case InputKind::kOvk: return ConvertArchive<OvkArchive>(item, false, ui, total, options);
    case InputKind::kOther: break;
  }
  return InputOutcome::kSkipped;
}

}  // namespace quenby
