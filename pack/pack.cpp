#include "pack/pack.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <utility>

#include "archive/sound_archive.h"
#include "batch/batch_plan.h"
#include "batch/output_keys.h"
#include "nwa/byte_buffer.h"
#include "pack/file_image.h"
#include "pack/folder_entries.h"
#include "pack/ogg_stream.h"
#include "pack/ordered_work.h"
#include "pack/serial_progress.h"
#include "pack/sound_file.h"
#include "pack/spill_file.h"
#include "pack/stream_decoding.h"
#include "pack/stream_output.h"
#include "pack/unchanged_entry.h"
#include "platform/file.h"
#include "platform/file_identity.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/staged_file.h"

namespace quenby {

namespace {

// Results waiting to be written, beyond one per worker: enough to keep the workers busy while
// one result is written, few enough that the PCM and streams they hold stay bounded.
size_t WindowFor(unsigned workers) { return size_t{workers} * 2; }

bool SamePath(const std::string& a, const std::string& b) {
#ifdef _WIN32
  return EqualsIgnoreCase(a, b);
#else
  return a == b;
#endif
}

// Whether writing `output` would replace one of `inputs`: the same name, or (the output exists)
// the same file reached by another name or link.
const std::string* OverwrittenInput(const std::string& output,
                                    const std::vector<std::string>& inputs) {
  const bool exists = PathExists(output.c_str());
  for (const std::string& input : inputs) {
    if (input.empty()) continue;
    if (SamePath(output, input) || (exists && IsSameFile(output.c_str(), input.c_str())))
      return &input;
  }
  return nullptr;
}

Failure WritesOverInput(const std::string& output, const std::string& input) {
  return MakeFailure(FailureKind::kConflict, output,
                     SamePath(output, input)
                         ? "is an input of this pack; pack never writes over its inputs"
                         : "is the same file as the input " + input +
                               "; pack never writes over its inputs");
}

// An NWA stream that --like names (a file, or an archive's entry): its bytes, the format it was
// written in, and, once asked for, what the converter makes of it.
struct OriginalStream {
  std::vector<uint8_t> bytes;
  NwaHeader header;
  NwaPackFormat format;
  WavFormat wavFormat;

  // kHeader (and the like) when the stream's header cannot give a format.
  Failure Load() {
    if (bytes.size() < static_cast<size_t>(kNwaHeaderSize)) {
      return MakeFailure(FailureKind::kHeader, "",
                         "the stream has " + std::to_string(bytes.size()) +
                             " bytes, fewer than its 44-byte header");
    }
    header = ParseNwaHeader(bytes.data());
    return FormatOfOriginal(header, format, wavFormat);
  }

  // The WAV is what this stream converts to: the user did not change it. Decoded only when the
  // format and the size already agree; the WAV is read through once and left at its start.
  bool ConvertsTo(WavReader& wav) const {
    if (wav.format() != wavFormat || header.dataSize < 0 ||
        wav.PcmSize() != static_cast<uint64_t>(header.dataSize)) {
      return false;
    }
    bool same = false;
    return !DecodesTo(bytes.data(), bytes.size(), wav, same) && same;
  }
};

// What the stream for a WAV is: the original's bytes when the WAV is what the original converts
// to, otherwise the WAV encoded in the original's format (or in the format given when there is no
// original).
struct StreamChoice {
  bool copied = false;
  NwaPackFormat format;
};

// Chooses from the WAV's header (and, with an original, by comparing the WAV with what the
// original converts to), so that a WAV that cannot be packed fails before its output is begun.
Failure ChooseStream(WavReader& wav, const OriginalStream* original, const NwaPackFormat& format,
                     StreamChoice& choice) {
  choice = StreamChoice{};
  choice.format = format;
  if (original != nullptr) {
    if (Failure why = CheckSameFormat(wav.format(), original->wavFormat)) return why;
    if (original->ConvertsTo(wav)) {
      choice.copied = true;
      return {};
    }
    if (Failure why = wav.Rewind()) return why;  // whatever the comparison read
    choice.format = original->format;
    choice.format.effort = format.effort;
    choice.format.target = format.target;
    choice.format.ratio = format.ratio;
  }
  // A target chooses the level afresh (the header says which); --size like aims at the
  // original's own size.
  if (original != nullptr && format.sizeLikeOriginal) {
    choice.format.target.kind = NwaTarget::Kind::kSize;
    choice.format.target.bytes = static_cast<int64_t>(original->bytes.size());
  }
  NwaEncodeOptions options;
  return PackOptionsFor(wav.layout(), choice.format, options);
}

// Writes the stream chosen: the original's bytes, or the WAV encoded as it is read (with a
// target, what was chosen goes to `chosen`).
Failure WriteStream(WavReader& wav, const OriginalStream* original, const StreamChoice& choice,
                    NwaStreamSink& sink, NwaTargetResult* chosen = nullptr) {
  if (choice.copied) return sink.Write(original->bytes.data(), original->bytes.size());
  return EncodeWavAsNwa(wav, choice.format, sink, chosen);
}

Failure WithPath(Failure why, const std::string& path, const std::string& context = {}) {
  if (why.path.empty()) why.path = path;
  if (!context.empty()) why.detail = context + why.detail;
  return why;
}

Failure WriteFailure(StagedFile& out) {
  return MakeFailure(FailureKind::kOutputWrite, out.finalPath(), "cannot write",
                     out.file().LastError());
}

Failure WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  StagedFile out;
  if (Failure why = out.Open(path.c_str())) return why;
  if (!out.file().Write(bytes.data(), bytes.size())) return WriteFailure(out);
  return out.Commit();
}

// The stream for `wav` as the file `path`, staged and written as it is made.
Failure WriteStreamFile(const std::string& path, WavReader& wav, const OriginalStream* original,
                        const StreamChoice& choice, NwaTargetResult* chosen = nullptr) {
  StagedFile out;
  if (Failure why = out.Open(path.c_str())) return why;
  FileStreamSink sink(out);
  if (Failure why = WriteStream(wav, original, choice, sink, chosen)) return why;
  if (Failure why = sink.Finish()) return why;
  return out.Commit();
}

// --- WAV files to NWA files ------------------------------------------------------------------

struct WavOutcome {
  Failure why;
  bool skipped = false;
  std::optional<NwaTargetResult> chosen;  // made to a target
};

// One WAV input as planned: its output, and what becomes of it.
struct PlannedWav {
  std::string output;
  PlannedAction action = PlannedAction::kConvert;
  Failure refused;    // kRefuse: why
  int64_t bytes = 0;  // kConvert: the WAV file's size
};

int64_t SizeOfFile(const std::string& path) {
  File file;  // opened without blocking: a FIFO is refused, not waited on
  if (!file.Open(path.c_str(), FileMode::kReadShared)) return 0;
  return std::max<int64_t>(file.Size(), 0);
}

int32_t Saturate(int64_t n) {
  return static_cast<int32_t>(std::clamp<int64_t>(n, 0, std::numeric_limits<int32_t>::max()));
}

// Every output named and judged before anything is written, as a conversion's plan judges its
// outputs: one output for two inputs when their folders are one folder (however spelt) and the
// names are equal as the file system compares them.
std::vector<PlannedWav> PlanWavOutputs(const std::vector<std::string>& inputs,
                                       const std::string& outputFolder,
                                       const PackSettings& settings, const Failure& likeFailure) {
  std::vector<PlannedWav> plan(inputs.size());
  std::vector<std::string> protectedFiles = inputs;
  protectedFiles.push_back(settings.like);
  OutputKeys keys;
  std::map<std::string, size_t> owners;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string& input = inputs[i];
    PlannedWav& p = plan[i];
    std::string name = input.substr(FileNameStart(input));
    RemoveExtension(name);
    if (outputFolder.empty()) {
      p.output = input.substr(0, FileNameStart(input)) + name + ".nwa";
    } else if (!CombinePath(p.output, outputFolder, name + ".nwa")) {
      p.output.clear();
    }
    p.action = PlannedAction::kRefuse;
    if (likeFailure) {
      p.refused = likeFailure;
      continue;
    }
    if (p.output.empty() || !FitsPath(p.output)) {
      p.refused =
          MakeFailure(FailureKind::kPathTooLong, input, "its output path would be too long");
      continue;
    }
    const auto [owner, added] = owners.emplace(keys.KeyOf(p.output), i);
    if (!added) {
      p.refused = MakeFailure(FailureKind::kConflict, input,
                              "its output " + p.output + " is also the output of " +
                                  inputs[owner->second] + ", earlier in the list");
      continue;
    }
    if (const std::string* input2 = OverwrittenInput(p.output, protectedFiles)) {
      p.refused = WritesOverInput(p.output, *input2);
      continue;
    }
    if (settings.noClobber && PathExists(p.output.c_str())) {
      p.action = PlannedAction::kSkip;
      continue;
    }
    p.action = PlannedAction::kConvert;
    p.bytes = SizeOfFile(input);
  }
  return plan;
}

BatchTotals TotalsOf(const std::vector<PlannedWav>& plan) {
  int64_t inputs = 0, refused = 0, bytes = 0;
  for (const PlannedWav& p : plan) {
    if (p.action == PlannedAction::kRefuse) ++refused;  // told in its turn, as a failed one
    if (p.action != PlannedAction::kConvert) continue;
    ++inputs;
    bytes += p.bytes;
  }
  BatchTotals totals;
  totals.inputs = totals.outputs = Saturate(inputs);
  totals.bytes = bytes;
  totals.refused = Saturate(refused);
  return totals;
}

}  // namespace

PackResult PackWavFiles(const std::vector<std::string>& inputs, const std::string& outputFolder,
                        const PackSettings& settings, PackUi& ui) {
  PackResult result;
  const size_t count = inputs.size();

  // An original that cannot be read refuses every input; one whose format pack cannot write
  // again still gives back a WAV that is exactly what convert made of it.
  std::optional<OriginalStream> original;
  Failure likeFailure, formatFailure;
  if (!settings.like.empty()) {
    original.emplace();
    likeFailure = ReadFileImage(settings.like, original->bytes);
    if (!likeFailure) formatFailure = WithPath(original->Load(), settings.like);
  }

  const std::vector<PlannedWav> plan = PlanWavOutputs(inputs, outputFolder, settings, likeFailure);
  const BatchTotals totals = TotalsOf(plan);
  ui.OnPlanned(totals);
  int32_t announced = 0;
  SerialProgress progress([&](size_t i) {
    if (plan[i].action != PlannedAction::kConvert) return;
    ui.UpdateProgress(ProgressEvent{inputs[i], i, ++announced, totals.outputs, plan[i].bytes});
  });
  const size_t consumed = RunInOrder(
      count, settings.workers, WindowFor(settings.workers),
      [&](size_t i) {
        progress.Prepared(i);
        return i;
      },
      [&](size_t i, size_t&) {
        WavOutcome outcome;
        if (plan[i].action == PlannedAction::kRefuse) {
          outcome.why = plan[i].refused;
          return outcome;
        }
        if (plan[i].action == PlannedAction::kSkip) {
          outcome.skipped = true;
          return outcome;
        }
        if (original) {
          bool unchanged = false;
          outcome.why =
              IsConversionOf(inputs[i], original->bytes.data(), original->bytes.size(), unchanged);
          if (outcome.why) {
            outcome.why = WithPath(std::move(outcome.why), inputs[i]);
            return outcome;
          }
          if (unchanged) {
            outcome.why = WriteWholeFile(plan[i].output, original->bytes);
            return outcome;
          }
          if ((outcome.why = formatFailure)) return outcome;
        }
        SoundFile sound;
        if ((outcome.why = sound.Open(inputs[i]))) return outcome;
        WavReader& wav = sound.reader();
        const OriginalStream* like = original ? &*original : nullptr;
        StreamChoice choice;
        NwaTargetResult chosen;
        outcome.why = ChooseStream(wav, like, settings.format, choice);
        if (!outcome.why) {
          outcome.why = WriteStreamFile(plan[i].output, wav, like, choice, &chosen);
        }
        if (chosen.bytes > 0) outcome.chosen = chosen;
        if (outcome.why) outcome.why = WithPath(std::move(outcome.why), inputs[i]);
        return outcome;
      },
      [&](size_t i, WavOutcome& outcome) {
        progress.BeforeDone(i);
        if (outcome.why) {
          ++result.failed;
          ui.OnInputDone(i, InputOutcome::kFailed, outcome.why);
        } else if (outcome.skipped) {
          ui.OnInputDone(i, InputOutcome::kSkipped, {});
        } else {
          if (outcome.chosen) ui.Chose(plan[i].output, *outcome.chosen);
          ui.Written(plan[i].output);
          ui.OnInputDone(i, InputOutcome::kConverted, {});
        }
        if (result.cancelled || (i + 1 < count && ui.IsCancelled())) {
          result.cancelled = true;
          return false;
        }
        progress.AfterDone(i);
        return true;
      },
      AfterStop::kConsumeStarted);  // a WAV file taken up is written whole, and told so
  // Those a cancel request left untouched (the plan's skips stay skips).
  for (size_t i = consumed; i < count; ++i) {
    ui.OnInputDone(i,
                   plan[i].action == PlannedAction::kSkip ? InputOutcome::kSkipped
                                                          : InputOutcome::kNotStarted,
                   {});
  }
  return result;
}

namespace {

// --- A folder to an archive --------------------------------------------------------------------

struct EntryInput {
  std::vector<uint8_t> original;  // --like: the original's entry, as our readers hand it out
  Failure why;                    // the original's entry could not be read
};

struct EntryOutcome {
  Failure why;
  EntryBytes bytes;                       // empty when `copied`
  bool copied = false;                    // the original's entry, unchanged
  uint64_t originalSize = 0;              // its size then
  uint32_t samples = 0;                   // OVK: samples of one channel, for a new record
  std::optional<NwaTargetResult> chosen;  // made to a target
};

template <typename Archive>
class FolderPacker {
 public:
  FolderPacker(const std::string& folder, const std::string& archivePath, ArchiveKind kind,
               const PackSettings& settings, PackUi& ui)
      : m_folder(folder),
        m_archivePath(archivePath),
        m_kind(kind),
        m_settings(settings),
        m_ui(ui) {}

  PackResult Run() {
    if (Failure why = Plan()) {
      BatchTotals refused;
      refused.refused = 1;
      m_ui.OnPlanned(refused);
      return Fail(std::move(why));
    }
    if (m_settings.noClobber && PathExists(m_archivePath.c_str())) {
      m_ui.OnPlanned(BatchTotals{});
      m_ui.OnInputDone(0, InputOutcome::kSkipped, {});
      return {};
    }
    int64_t bytes = 0;
    for (int64_t size : m_entryBytes) bytes += size;
    m_ui.OnPlanned(BatchTotals{1, 1, Saturate(static_cast<int64_t>(m_records.size())), bytes});
    PackResult result;
    if (Failure why = MakeEntries(result.cancelled)) return Fail(std::move(why));
    if (!result.cancelled) {
      if (Failure why = WriteArchive(result.cancelled)) return Fail(std::move(why));
    }
    if (result.cancelled) {
      // Cut off: the entries made so far go with the temporary files, no archive is written.
      m_ui.OnInputDone(0, InputOutcome::kInterrupted,
                       MakeFailure(FailureKind::kInterrupted, m_folder,
                                   "interrupted after " + std::to_string(m_made) + " of " +
                                       std::to_string(m_records.size()) +
                                       " entries; the archive was not written"));
      return result;
    }
    m_ui.Written(m_archivePath);
    m_ui.OnInputDone(0, InputOutcome::kConverted, {});
    return result;
  }

 private:
  PackResult Fail(Failure why) {
    m_ui.OnInputDone(0, InputOutcome::kFailed, why);
    PackResult result;
    result.failed = 1;
    return result;
  }

  // Every entry's bytes, in entry order: the ones made here go to the spill file, the ones kept
  // from the original are only counted. Each entry's size is then known.
  Failure MakeEntries(bool& cancelled) {
    if (!m_settings.like.empty() && !m_original.Open(m_settings.like.c_str())) {
      return m_original.LastFailure();
    }
    if (Failure why = m_spill.Create(m_archivePath)) return why;
    Failure failure;
    const size_t count = m_records.size();
    const int32_t total = Saturate(static_cast<int64_t>(count));
    uint64_t position = IndexBytes(m_kind, m_records).size();
    SerialProgress progress([&](size_t i) {
      m_ui.UpdateProgress(
          ProgressEvent{m_folder, 0, static_cast<int32_t>(i + 1), total, m_entryBytes[i]});
    });
    RunInOrder(
        count, m_settings.workers, WindowFor(m_settings.workers),
        [&](size_t i) {
          progress.Prepared(i);
          return Prepare(i);
        },
        [&](size_t i, EntryInput& input) { return Work(i, input); },
        [&](size_t i, EntryOutcome& outcome) {
          progress.BeforeDone(i);
          if (!outcome.why) outcome.why = Keep(i, outcome, position);
          if (!outcome.why) m_made = i + 1;
          if (outcome.why) {
            failure = std::move(outcome.why);
            return false;
          }
          if (outcome.chosen) {
            m_ui.Chose(m_archivePath + " entry " + std::to_string(i), *outcome.chosen);
          }
          if (i + 1 < count && m_ui.IsCancelled()) {
            cancelled = true;
            return false;
          }
          progress.AfterDone(i);
          return true;
        });
    m_original.Close();
    return failure;
  }

  // On the calling thread, in entry order. Sizes are checked as they come, so an archive that
  // cannot be written fails before the next entry is made.
  Failure Keep(size_t i, EntryOutcome& outcome, uint64_t& position) {
    const uint64_t size = outcome.copied ? outcome.originalSize : outcome.bytes.Size();
    if (size > std::numeric_limits<uint32_t>::max() ||
        position > std::numeric_limits<uint32_t>::max()) {
      return MakeFailure(FailureKind::kTooLarge, m_archivePath,
                         "entry " + std::to_string(i) +
                             " does not fit: an archive's sizes and offsets reach less than 4 GiB");
    }
    position += size;
    IndexRecord& record = m_records[i];
    record.size = size;
    if (m_settings.like.empty()) {
      record.unread = NewRecordFields(static_cast<int32_t>(i), outcome.samples);
    }
    m_copied[i] = outcome.copied;
    if (outcome.copied) return {};
    return outcome.bytes.MoveTo(m_spill);
  }

  // The archive in one pass: the index, then each entry, from the spill file or the original.
  Failure WriteArchive(bool& cancelled) {
    if (Failure why = LayOutArchive(m_kind, m_records, m_archivePath)) return why;
    if (Failure why = m_spill.StartReading()) return why;
    if (!m_settings.like.empty() && !m_original.Open(m_settings.like.c_str())) {
      return m_original.LastFailure();
    }
    StagedFile out;
    if (Failure why = out.Open(m_archivePath.c_str())) return why;
    const std::vector<uint8_t> index = IndexBytes(m_kind, m_records);
    if (!out.file().Write(index.data(), index.size())) return WriteFailure(out);
    for (size_t i = 0; i < m_records.size(); ++i) {
      if (m_ui.IsCancelled()) {
        cancelled = true;
        return {};  // the staged file is discarded with `out`
      }
      const size_t size = static_cast<size_t>(m_records[i].size);
      if (!m_settings.like.empty()) {
        // The original is read through, entry by entry, as our readers read it.
        if (!m_original.ReadNext(m_buffer)) {
          Failure why = m_original.LastFailure();
          if (!why)
            why = MakeFailure(FailureKind::kEntryCutShort, m_settings.like,
                              "entry " + std::to_string(i) + " cannot be read");
          return why;
        }
      }
      if (m_copied[i]) {
        if (m_buffer.Size() != size) {
          return MakeFailure(FailureKind::kInputUnreadable, m_settings.like,
                             "changed while it was packed like (entry " + std::to_string(i) + ")");
        }
      } else {
        if (!m_buffer.ResizeForOverwrite(size)) {
          return MakeFailure(FailureKind::kTooLarge, m_archivePath,
                             "entry " + std::to_string(i) + " is too large to hold");
        }
        if (Failure why = m_spill.Read(m_buffer.Data(), size)) return why;
      }
      if (!out.file().Write(m_buffer.Data(), size)) return WriteFailure(out);
    }
    return out.Commit();
  }

  const char* Extension() const { return m_kind == ArchiveKind::kNwk ? ".wav" : ".ogg"; }

  // The folder's entries in number order; an NWK archive's may be WAV and FLAC files mixed, but
  // one number has one file.
  Failure ListEntries(std::vector<FolderEntry>& entries) const {
    if (Failure why = ListFolderEntries(m_folder, m_stem, Extension(), entries)) return why;
    if (m_kind != ArchiveKind::kNwk) return {};
    std::vector<FolderEntry> flacs;
    if (Failure why = ListFolderEntries(m_folder, m_stem, ".flac", flacs)) return why;
    if (flacs.empty()) return {};
    std::vector<FolderEntry> merged;
    merged.reserve(entries.size() + flacs.size());
    std::merge(entries.begin(), entries.end(), flacs.begin(), flacs.end(),
               std::back_inserter(merged),
               [](const FolderEntry& a, const FolderEntry& b) { return a.number < b.number; });
    for (size_t i = 1; i < merged.size(); ++i) {
      if (merged[i].number == merged[i - 1].number) {
        return MakeFailure(FailureKind::kIndex, m_folder,
                           merged[i - 1].name + " and " + merged[i].name + " are both entry " +
                               std::to_string(merged[i].number));
      }
    }
    entries = std::move(merged);
    return {};
  }

  // The entries and the index, every check that needs no entry's bytes.
  Failure Plan() {
    if (!IsFolder(m_folder.c_str())) {
      return MakeFailure(FailureKind::kNotRegularFile, m_folder, "is not a folder");
    }
    if (!FolderStem(m_folder, m_stem)) {
      return MakeFailure(FailureKind::kIndex, m_folder,
                         "the folder has no name to find its entries by");
    }
    std::vector<FolderEntry> entries;
    if (Failure why = ListEntries(entries)) return why;
    // With --like an empty folder changes nothing: every entry is the original's.
    if (entries.empty() && m_settings.like.empty()) {
      return MakeFailure(FailureKind::kIndex, m_folder,
                         "no " + m_stem + "_NNN" + Extension() +
                             (m_kind == ArchiveKind::kNwk ? " or .flac" : "") +
                             " files in the folder");
    }
    if (!m_settings.like.empty()) {
      if (Failure why = ReadArchiveIndex(m_settings.like, m_kind, m_records)) return why;
      const FolderEntry* last = entries.empty() ? nullptr : &entries.back();
      if (last != nullptr && static_cast<size_t>(last->number) >= m_records.size()) {
        return MakeFailure(FailureKind::kIndex, last->path,
                           "is entry " + std::to_string(last->number) + ", but " + m_settings.like +
                               " has " + std::to_string(m_records.size()) + " entries");
      }
    } else {
      for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].number != static_cast<int32_t>(i)) {
          return MakeFailure(FailureKind::kIndex, m_folder,
                             "entry " + std::to_string(i) + " is missing (" +
                                 EntryFileName(m_stem, static_cast<int32_t>(i), Extension()) +
                                 "; the numbers must run from 000 without a gap)");
        }
      }
      try {
        m_records.resize(entries.size());
      } catch (const std::bad_alloc&) {
        return MakeFailure(FailureKind::kTooLarge, m_folder, "too many entries to hold");
      }
    }
    m_source.assign(m_records.size(), nullptr);
    m_copied.assign(m_records.size(), false);
    m_entries = std::move(entries);
    for (const FolderEntry& entry : m_entries) m_source[static_cast<size_t>(entry.number)] = &entry;
    // The bytes behind each entry, for the progress: the file's, or the original's entry's.
    m_entryBytes.assign(m_records.size(), 0);
    for (size_t i = 0; i < m_records.size(); ++i) {
      m_entryBytes[i] = m_source[i] != nullptr ? SizeOfFile(m_source[i]->path)
                                               : static_cast<int64_t>(m_records[i].size);
    }

    std::vector<std::string> protectedFiles;
    protectedFiles.push_back(m_settings.like);
    for (const FolderEntry& entry : m_entries) protectedFiles.push_back(entry.path);
    if (const std::string* input = OverwrittenInput(m_archivePath, protectedFiles)) {
      return WritesOverInput(m_archivePath, *input);
    }
    if (IsFolder(m_archivePath.c_str())) {
      return MakeFailure(FailureKind::kOutputCreate, m_archivePath, "is a folder");
    }
    return ShareTheSize();
  }

  // --size BYTES for an NWK archive: the whole archive within BYTES. Each entry gets its share of
  // what the index leaves, in proportion to its WAV file's size (which its samples take nearly
  // all of), so the entries, each within its share, fill the archive within the size. With --like
  // the kept entries' sizes are the original's, which the shares cannot know beforehand: there,
  // --size like keeps each entry within its original's size instead.
  Failure ShareTheSize() {
    const NwaTarget& target = m_settings.format.target;
    if (target.kind == NwaTarget::Kind::kNone && m_settings.format.ratio <= 0 &&
        !m_settings.format.sizeLikeOriginal) {
      return {};
    }
    if (m_kind != ArchiveKind::kNwk) {
      return MakeFailure(FailureKind::kUnsupported, m_archivePath,
                         "a size or quality target packs NWA streams; an OVK archive keeps its "
                         "Ogg files as they are");
    }
    if (target.kind != NwaTarget::Kind::kSize) return {};  // --ratio: each entry its own
    if (!m_settings.like.empty()) {
      return MakeFailure(FailureKind::kUnsupported, m_archivePath,
                         "--size BYTES with --like: the entries kept from the original have "
                         "their own sizes; give --size like to keep each entry within its "
                         "original's size");
    }
    // Without --like every entry is a file of the folder, whose size the plan knows.
    int64_t total = 0;
    for (int64_t size : m_entryBytes) total += std::max<int64_t>(size, 0);
    const int64_t index = static_cast<int64_t>(IndexBytes(m_kind, m_records).size());
    const int64_t left = target.bytes - index;
    m_shares.assign(m_records.size(), 0);
    for (size_t i = 0; i < m_records.size(); ++i) {
      const double share = total > 0 ? static_cast<double>(std::max<int64_t>(m_entryBytes[i], 0)) /
                                           static_cast<double>(total)
                                     : 0.0;
      m_shares[i] = left > 0 ? static_cast<int64_t>(static_cast<double>(left) * share) : 0;
    }
    return {};
  }

  // On the calling thread, in entry order: the original's entry, read as our readers read it.
  EntryInput Prepare(size_t i) {
    EntryInput input;
    if (m_settings.like.empty()) return input;
    if (!m_original.ReadNext(m_buffer)) {
      input.why = m_original.LastFailure();
      if (!input.why)
        input.why = MakeFailure(FailureKind::kEntryCutShort, m_settings.like,
                                "entry " + std::to_string(i) + " cannot be read");
      return input;
    }
    try {
      input.original.assign(m_buffer.Data(), m_buffer.Data() + m_buffer.Size());
    } catch (const std::bad_alloc&) {
      input.why = MakeFailure(FailureKind::kTooLarge, m_settings.like,
                              "entry " + std::to_string(i) + " is too large to hold");
    }
    return input;
  }

  // On a worker: the entry's bytes.
  EntryOutcome Work(size_t i, EntryInput& input) {
    EntryOutcome outcome;
    if ((outcome.why = std::move(input.why))) return outcome;
    const FolderEntry* entry = m_source[i];
    const std::string context = "entry " + std::to_string(i) + ": ";
    bool unchanged = entry == nullptr;  // not in the folder: kept from the original as it is
    if (!unchanged && !m_settings.like.empty()) {
      // What convert made of the original's entry is the original's entry, whatever it holds.
      if (m_kind == ArchiveKind::kOvk) {
        unchanged = FileHolds(entry->path, input.original.data(), input.original.size());
      } else if ((outcome.why = IsConversionOf(entry->path, input.original.data(),
                                               input.original.size(), unchanged))) {
        outcome.why = WithPath(std::move(outcome.why), entry->path);
        return outcome;
      }
    }
    if (unchanged) {
      outcome.copied = true;
      outcome.originalSize = input.original.size();
      return outcome;
    }
    if (m_kind == ArchiveKind::kOvk) {
      std::vector<uint8_t> bytes;
      outcome.why = ReadFileImage(entry->path, bytes, std::numeric_limits<uint32_t>::max(),
                                  "an archive entry holds less than 4 GiB");
      if (outcome.why) return outcome;
      OggFacts facts;
      if ((outcome.why = CheckOggStream(bytes.data(), bytes.size(), facts))) {
        outcome.why.path = entry->path;
        return outcome;
      }
      outcome.samples = static_cast<uint32_t>(
          std::min<uint64_t>(facts.lastGranule, std::numeric_limits<uint32_t>::max()));
      outcome.bytes.Assign(std::move(bytes));
      return outcome;
    }
    SoundFile sound;
    if ((outcome.why = sound.Open(entry->path))) return outcome;
    WavReader& wav = sound.reader();
    std::optional<OriginalStream> original;
    if (!m_settings.like.empty()) {
      original.emplace();
      original->bytes = std::move(input.original);
      if ((outcome.why = original->Load())) {
        outcome.why = WithPath(std::move(outcome.why), m_settings.like, context);
        return outcome;
      }
    }
    const OriginalStream* like = original ? &*original : nullptr;
    NwaPackFormat format = m_settings.format;
    if (!m_shares.empty()) format.target.bytes = m_shares[i];
    StreamChoice choice;
    outcome.why = ChooseStream(wav, like, format, choice);
    if (!outcome.why && choice.copied) {  // the WAV is what the original entry converts to
      outcome.copied = true;
      outcome.originalSize = like->bytes.size();
      return outcome;
    }
    if (!outcome.why) {
      outcome.bytes = EntryBytes(m_archivePath);
      NwaTargetResult chosen;
      outcome.why = WriteStream(wav, like, choice, outcome.bytes, &chosen);
      if (chosen.bytes > 0) outcome.chosen = chosen;
    }
    if (outcome.why) outcome.why = WithPath(std::move(outcome.why), entry->path);
    return outcome;
  }

  const std::string& m_folder;
  const std::string& m_archivePath;
  ArchiveKind m_kind;
  const PackSettings& m_settings;
  PackUi& m_ui;

  std::string m_stem;
  std::vector<FolderEntry> m_entries;
  std::vector<const FolderEntry*> m_source;  // per entry number: the folder's file, or none
  std::vector<IndexRecord> m_records;
  std::vector<bool> m_copied;         // per entry: kept from the original as it is
  std::vector<int64_t> m_entryBytes;  // per entry: the bytes of input behind it
  std::vector<int64_t> m_shares;      // --size for the whole archive: each entry's share
  size_t m_made = 0;                  // entries made so far
  Archive m_original;
  ByteBuffer m_buffer;
  SpillFile m_spill;
};

}  // namespace

PackResult PackFolder(const std::string& folder, const std::string& archivePath, ArchiveKind kind,
                      const PackSettings& settings, PackUi& ui) {
  if (kind == ArchiveKind::kNwk) {
    return FolderPacker<NwkArchive>(folder, archivePath, kind, settings, ui).Run();
  }
  return FolderPacker<OvkArchive>(folder, archivePath, kind, settings, ui).Run();
}

}  // namespace quenby
