#include "batch/input_conversion.h"

#include <cerrno>
#include <limits>
#include <string>
#include <utility>

#include "archive/sound_archive.h"
#include "batch/input_kind.h"
#include "batch/memory_budget.h"
#include "batch/output_tags_of.h"
#include "nwa/byte_buffer.h"
#include "nwa/convert.h"
#include "nwa/sample_output.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/path.h"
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

void Announce(const BatchItem& item, size_t index, BatchUi& ui, BatchProgress& progress,
              int64_t bytes) {
  if (progress.done < std::numeric_limits<int32_t>::max()) ++progress.done;
  ui.UpdateProgress(ProgressEvent{item.name, index, progress.done, progress.total, bytes});
}

InputResult Failed(Failure why) { return InputResult{InputOutcome::kFailed, std::move(why)}; }
InputResult Converted() { return InputResult{InputOutcome::kConverted, {}}; }

// An archive a cancel request cut off after `written` of its entries (`planned` -1: not counted).
InputResult Interrupted(const std::string& inputPath, int32_t written, int32_t planned) {
  std::string detail = "interrupted: ";
  detail += std::to_string(written);
  if (planned >= 0) {
    detail += " of ";
    detail += std::to_string(planned);
  }
  detail += (planned >= 0 ? planned : written) == 1 ? " entry" : " entries";
  detail += " written";
  return InputResult{InputOutcome::kInterrupted,
                     MakeFailure(FailureKind::kInterrupted, inputPath, std::move(detail))};
}

std::string Limit() {
  // Appended piece by piece: "literal" + std::string makes MinGW's g++ 12 warn falsely
  // (-Wrestrict) about the copy it inlines.
  std::string text = "longer than ";
  text += std::to_string(kMaxPath - 1);
  text += " characters";
  return text;
}

// The input path itself does not fit: named as it would be.
Failure InputPathTooLong(const BatchItem& item) {
  std::string path = item.inputFolder;
  if (!path.empty() && !EndsWithSeparator(path)) path += kPathSeparator;
  path += item.name;
  return MakeFailure(FailureKind::kPathTooLong, std::move(path), "path " + Limit());
}

Failure OutputPathTooLong(const std::string& inputPath, const std::string& context = {}) {
  return MakeFailure(FailureKind::kPathTooLong, inputPath,
                     context + "its output path would be " + Limit());
}

InputResult ConvertNwa(const BatchItem& item, size_t index, BatchUi& ui, BatchProgress& progress,
                       const InputContext& context) {
  const ConversionOptions& options = context.conversion;
  const PlannedInput& planned = context.plan.inputs[index];
  Announce(item, index, ui, progress, planned.bytes);
  const std::string& inputPath = planned.outputs.inputPath;
  const std::string& wavPath = planned.outputs.owned;
  if (!planned.outputs.inputBuilt) return Failed(InputPathTooLong(item));
  if (!planned.outputs.built) return Failed(OutputPathTooLong(inputPath));
  // A failed conversion leaves nothing of its own under the final name: the older file there
  // stays until it is removed below, so a run killed at any moment leaves it or nothing.
  ConversionOptions discarding = options;
  discarding.keepFailedOutput = false;
  // Only a FLAC file carries tags; a WAV file's conversion looks at no other name.
  const OutputTags tags =
      options.format == OutputFormat::kFlac ? TagsOfStream(item, wavPath) : OutputTags{};
  Failure why = ConvertNwaFile(wavPath.c_str(), inputPath.c_str(), discarding, tags);
  if (why.ok()) return Converted();
  if (why.path.empty()) why.path = inputPath;
  // A folder, FIFO, device or socket named like a stream: refused at once, the kind says so.
  if (why.kind == FailureKind::kInputUnreadable && why.path == inputPath &&
      (why.systemError == kNotRegularFileError || why.systemError == EISDIR)) {
    why.kind = FailureKind::kNotRegularFile;
  }
  // A half-written WAV file must not pass for a converted one, nor may an older file of that
  // name that the failed conversion did not replace; a read-only one stays.
  DeleteReplaceable(wavPath.c_str());
  return Failed(std::move(why));
}

// The NWK entries go through one temporary file, created before the first entry and deleted
// after the last, whichever way the archive ends. Its failures are the archive's: they name the
// archive, the entry and the temporary file, with the system's words for the fault.
class TemporaryNwaFile {
 public:
  explicit TemporaryNwaFile(const std::string& archivePath) : m_archivePath(archivePath) {}
  ~TemporaryNwaFile() {
    if (!m_path.empty()) {
      m_file.Close();
      DeletePath(m_path.c_str());
    }
  }
  TemporaryNwaFile(const TemporaryNwaFile&) = delete;
  TemporaryNwaFile& operator=(const TemporaryNwaFile&) = delete;

  Failure Create() {
    int error = 0;
    if (!CreateTempFile("TFR", m_path, &error)) {
      const std::string folder = std::move(m_path);
      m_path.clear();
      return Fault("", CannotCreateTempFile(folder), error);
    }
    m_registration = TempFileRegistration(m_path.c_str());  // an interrupted run removes it too
    if (!m_file.Open(m_path.c_str(), FileMode::kCreateTemporary)) {
      return Fault("", "cannot open the temporary file " + m_path, m_file.LastError());
    }
    return {};
  }

  // Puts entry `number` into the (empty) file and converts it. The file is closed meanwhile, so
  // the converter can open it; afterwards it is open again and, after a success, empty again.
  Failure Convert(const ByteBuffer& entry, int32_t number, const std::string& wavPath,
                  const ConversionOptions& options, const OutputTags& tags) {
    const std::string context = "entry " + std::to_string(number) + ": ";
    // A file that could not be reopened or emptied after the previous entry is closed now; the
    // reason is the one kept from then.
    if (!m_file.IsOpen()) return Fault(context, m_reuseFault.detail, m_reuseFault.systemError);
    if (!m_file.Write(entry.Data(), entry.Size())) {
      return Fault(context, "cannot write the temporary file " + m_path, m_file.LastError());
    }
    // Only the converter's view of the bytes matters, and it reads them by path, so a failed
    // flush is no failure; a failed close may have lost them.
    m_file.Flush();
    if (!m_file.Close()) {
      return Fault(context, "cannot close the temporary file " + m_path, m_file.LastError());
    }
    Failure why = ConvertEntryFile(wavPath, options, tags);
    if (!why.ok()) why = AsEntryFailure(std::move(why), context);
    // Not reopened: the next entry fails, with this reason, before it is written.
    if (!m_file.Open(m_path.c_str(), FileMode::kOpenExistingExclusive)) {
      m_reuseFault = MakeFailure(FailureKind::kTemporaryFile, "",
                                 "cannot reopen the temporary file " + m_path, m_file.LastError());
      return why;
    }
    // A file that could not be emptied would put the next entry behind this one, and the next
    // conversion would read this entry again: better fail at the next entry.
    if (why.ok() && !m_file.Truncate()) {
      m_reuseFault = MakeFailure(FailureKind::kTemporaryFile, "",
                                 "cannot empty the temporary file " + m_path, m_file.LastError());
      m_file.Close();
    }
    return why;
  }

 private:
  // A damaged stream leaves what it decoded at the entry's path, as a failed entry always has;
  // an output that could not be written leaves nothing there (a full disk must not leave a cut
  // short WAV file under its final name, nor an older one). The conversion runs with nothing
  // kept first, and once more, keeping its output, only when the stream itself was at fault.
  Failure ConvertEntryFile(const std::string& wavPath, const ConversionOptions& options,
                           const OutputTags& tags) {
    ConversionOptions discarding = options;
    discarding.keepFailedOutput = false;
    Failure why = ConvertNwaFile(wavPath.c_str(), m_path.c_str(), discarding, tags);
    if (why.ok()) return why;
    if (IsOutputFault(why.kind)) {
      // An older file of that name must not pass for this entry's output either.
      if (why.kind == FailureKind::kOutputWrite) DeleteReplaceable(wavPath.c_str());
      return why;
    }
    if (!options.keepFailedOutput) return why;
    Failure again = ConvertNwaFile(wavPath.c_str(), m_path.c_str(), options, tags);
    if (again && again.kind == FailureKind::kOutputWrite) {
      DeleteReplaceable(wavPath.c_str());  // the disk filled meanwhile
      return again;
    }
    return again ? again : why;
  }
  static bool IsOutputFault(FailureKind kind) {
    return kind == FailureKind::kOutputWrite || kind == FailureKind::kOutputCreate;
  }

  Failure Fault(const std::string& context, const std::string& what, int systemError) const {
    return MakeFailure(FailureKind::kTemporaryFile, m_archivePath, context + what, systemError);
  }

  // The converter names the temporary file as its input; the user knows the archive and the
  // entry. A temporary file it cannot read is the temporary file's fault, not the archive's.
  Failure AsEntryFailure(Failure why, const std::string& context) const {
    if (why.path != m_path && !why.path.empty()) return why;  // the WAV file: named as it is
    if (why.kind == FailureKind::kInputUnreadable || why.kind == FailureKind::kNotRegularFile) {
      std::string what = "the temporary file " + m_path;
      if (!why.detail.empty()) what += ": " + why.detail;
      return Fault(context, what, why.systemError);
    }
    why.path = m_archivePath;
    why.detail = context + why.detail;
    return why;
  }

  const std::string& m_archivePath;
  std::string m_path;
  File m_file;
  Failure m_reuseFault;
  TempFileRegistration m_registration;  // released after the destructor has deleted the file
};

Failure OutputFault(FailureKind kind, const std::string& path, const char* what, const File& file) {
  return MakeFailure(kind, path, what, file.LastError());
}

// The archive's entries, one after the other. Fails when an output could not be made, and
// when the archive ends before its index does (an entry cut short, a read error): the entries
// before it stay.
template <typename Archive>
InputResult ConvertEntries(const BatchItem& item, size_t index, Archive& archive,
                           TemporaryNwaFile* temp, BatchUi& ui, BatchProgress& progress,
                           const InputContext& context) {
  const PlannedInput& planned = context.plan.inputs[index];
  const std::string& inputPath = planned.outputs.inputPath;
  // Entries the plan did not count are looked at as they are written: one that is a link to an
  // input is refused then.
  const bool checkIdentity = !planned.counted && !context.plan.inputIdentities.empty();
  ByteBuffer entry;  // grows to the largest entry; freed with the archive
  HeldEntryBytes held(context.memory);
  for (int32_t number = 0;; ++number) {
    // Under a memory budget the buffer grows only once the budget has room for it; meanwhile
    // it holds nothing.
    const int64_t next = archive.NextEntrySize();
    if (next > 0 && held.GrowTo(static_cast<uint64_t>(next))) entry.Free();
    if (!archive.ReadNext(entry)) {
      if (archive.LastFailure()) return Failed(archive.LastFailure());
      return Converted();
    }
    // This entry is not written; those before it stay.
    if (ui.IsCancelled()) return Interrupted(inputPath, number, planned.PlannedOutputCount());
    Announce(item, index, ui, progress, static_cast<int64_t>(entry.Size()));
    std::string path;
    if (!planned.outputs.OutputPath(number, path)) {
      return Failed(OutputPathTooLong(inputPath, "entry " + std::to_string(number) + ": "));
    }
    if (checkIdentity && context.plan.IsAnInput(path.c_str())) {
      std::string detail = "its output ";
      detail += path;
      detail += " is an input of this batch (a link to it): not overwritten";
      return Failed(MakeFailure(FailureKind::kConflict, inputPath, std::move(detail)));
    }
    if (temp) {
      const OutputTags tags = context.conversion.format == OutputFormat::kFlac
                                  ? TagsOfEntry(item, path, number, archive.EntryCount())
                                  : OutputTags{};
      Failure why = temp->Convert(entry, number, path, context.conversion, tags);
      if (!why.ok()) return Failed(std::move(why));
    } else {
      StagedFile out;
      if (Failure refused = out.Open(path.c_str())) return Failed(std::move(refused));
      // A write that failed (a full disk) leaves nothing under the entry's name: neither a part
      // of the entry nor an older file.
      if (!out.file().Write(entry.Data(), entry.Size())) {
        Failure writeFault =
            OutputFault(FailureKind::kOutputWrite, path, "cannot write", out.file());
        out.Discard();
        DeleteReplaceable(path.c_str());
        return Failed(std::move(writeFault));
      }
      // Committing checks the flush and the close: some file systems report a failed write only
      // when the file is closed.
      if (Failure committed = out.Commit(false, context.conversion.replacedFiles)) {
        if (committed.kind == FailureKind::kOutputWrite) DeleteReplaceable(path.c_str());
        return Failed(std::move(committed));
      }
    }
  }
}

template <typename Archive>
InputResult ConvertArchive(const BatchItem& item, size_t index, bool nwk, BatchUi& ui,
                           BatchProgress& progress, const InputContext& context) {
  const PlannedOutputs& outputs = context.plan.inputs[index].outputs;
  const std::string& inputPath = outputs.inputPath;
  const std::string& folder = outputs.owned;
  // Every name this archive can need must fit before anything is written for it; only entry
  // numbers past 999 add digits later.
  std::string firstEntry;
  if (!outputs.inputBuilt) return Failed(InputPathTooLong(item));
  if (!outputs.OutputPath(0, firstEntry)) return Failed(OutputPathTooLong(inputPath));
  Archive archive;
  if (!archive.Open(inputPath.c_str())) return Failed(archive.LastFailure());
  // A folder that exists already is used as it is. One that cannot be made shows up when its
  // first file cannot be created, and the folder's own failure is then the reason given: the
  // system's words for the folder, not a missing file.
  int folderError = 0;
  Failure folderFailure;
  if (!CreateFolder(folder.c_str(), &folderError) && !IsFolder(folder.c_str())) {
    folderFailure = PathExists(folder.c_str())
                        ? MakeFailure(FailureKind::kOutputCreate, folder,
                                      "exists and is not a folder (the archive's output folder)")
                        : MakeFailure(FailureKind::kOutputCreate, folder,
                                      "cannot create the archive's output folder", folderError);
  }
  TemporaryNwaFile temp(inputPath);
  if (nwk) {
    Failure why = temp.Create();
    if (!why.ok()) return Failed(std::move(why));
  }
  // A planned batch counted the entries in its total from the start.
  if (!context.plan.counted) RaiseTotal(progress.total, archive.EntryCount());
  InputResult result =
      ConvertEntries(item, index, archive, nwk ? &temp : nullptr, ui, progress, context);
  if (folderFailure && result.outcome == InputOutcome::kFailed &&
      result.why.kind == FailureKind::kOutputCreate) {
    result.why = std::move(folderFailure);
  }
  return result;
}

}  // namespace

InputResult ConvertInput(const BatchItem& item, size_t index, BatchUi& ui, BatchProgress& progress,
                         const InputContext& context) {
  const PlannedInput& planned = context.plan.inputs[index];
  if (planned.action == PlannedAction::kSkip) return InputResult{};
  if (planned.action == PlannedAction::kRefuse) return Failed(planned.refused);
  // A format this build cannot write is refused before anything of the input is written; OVK
  // entries are copied as they are in every format.
  if (planned.kind != InputKind::kOvk && !OutputFormatAvailable(context.conversion.format)) {
    return Failed(MakeFailure(FailureKind::kUnsupported, planned.outputs.inputPath,
                              "this build of Quenby has no FLAC output"));
  }
  switch (planned.kind) {
    case InputKind::kNwa: return ConvertNwa(item, index, ui, progress, context);
    case InputKind::kNwk:
      return ConvertArchive<NwkArchive>(item, index, true, ui, progress, context);
    case InputKind::kOvk:
      return ConvertArchive<OvkArchive>(item, index, false, ui, progress, context);
    case InputKind::kOther: break;
  }
  return InputResult{};
}

}  // namespace quenby
