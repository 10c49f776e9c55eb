#include "pack/pack.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "archive/sound_archive.h"
#include "nwa/byte_buffer.h"
#include "pack/file_image.h"
#include "pack/folder_entries.h"
#include "pack/ogg_stream.h"
#include "pack/ordered_work.h"
#include "pack/spill_file.h"
#include "pack/stream_decoding.h"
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

bool SamePcm(const WavFile& a, const WavFile& b) {
  return a.layout.format == b.layout.format && a.PcmSize() == b.PcmSize() &&
         (a.PcmSize() == 0 || std::memcmp(a.Pcm(), b.Pcm(), a.PcmSize()) == 0);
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
  // format and the size already agree.
  bool ConvertsTo(const WavFile& wav) const {
    if (wav.layout.format != wavFormat || header.dataSize < 0 ||
        wav.PcmSize() != static_cast<size_t>(header.dataSize)) {
      return false;
    }
    WavFile decoded;
    if (DecodeNwaImage(bytes.data(), bytes.size(), decoded)) return false;
    return SamePcm(wav, decoded);
  }
};

// The stream for `wav`: the original's bytes when the WAV is what the original converts to,
// otherwise the WAV encoded in the original's format (or in `format` when there is no original).
Failure StreamFor(const WavFile& wav, const OriginalStream* original, const NwaPackFormat& format,
                  std::vector<uint8_t>& stream, bool& copied, NwaTargetResult* chosen = nullptr) {
  copied = false;
  if (original == nullptr) return EncodeWavAsNwa(wav, format, stream, chosen);
  if (Failure why = CheckSameFormat(wav.layout.format, original->wavFormat)) return why;
  if (original->ConvertsTo(wav)) {
    copied = true;
    try {
      stream = original->bytes;
    } catch (const std::bad_alloc&) {
      return MakeFailure(FailureKind::kTooLarge, "", "not enough memory to copy the original");
    }
    return {};
  }
  NwaPackFormat like = original->format;
  like.effort = format.effort;
  // A target chooses the level afresh (the header says which); --size like aims at the
  // original's own size.
  like.target = format.target;
  like.ratio = format.ratio;
  if (format.sizeLikeOriginal) {
    like.target.kind = NwaTarget::Kind::kSize;
    like.target.bytes = static_cast<int64_t>(original->bytes.size());
  }
  return EncodeWavAsNwa(wav, like, stream, chosen);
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

// --- WAV files to NWA files ------------------------------------------------------------------

struct WavOutcome {
  Failure why;
  bool skipped = false;
  std::optional<NwaTargetResult> chosen;  // made to a target
};

}  // namespace

PackResult PackWavFiles(const std::vector<std::string>& inputs, const std::string& outputFolder,
                        const PackSettings& settings, PackUi& ui) {
  PackResult result;
  const size_t count = inputs.size();

  std::optional<OriginalStream> original;
  Failure likeFailure;
  if (!settings.like.empty()) {
    original.emplace();
    likeFailure = ReadFileImage(settings.like, original->bytes);
    if (!likeFailure) likeFailure = WithPath(original->Load(), settings.like);
  }

  // Every output is named and checked before anything is written.
  std::vector<std::string> outputs(count);
  std::vector<Failure> early(count);
  std::vector<std::string> protectedFiles = inputs;
  protectedFiles.push_back(settings.like);
  for (size_t i = 0; i < count; ++i) {
    const std::string& input = inputs[i];
    std::string name = input.substr(FileNameStart(input));
    RemoveExtension(name);
    std::string& output = outputs[i];
    if (outputFolder.empty()) {
      output = input.substr(0, FileNameStart(input)) + name + ".nwa";
    } else if (!CombinePath(output, outputFolder, name + ".nwa")) {
      output.clear();
    }
    if (likeFailure) {
      early[i] = likeFailure;
    } else if (output.empty() || !FitsPath(output)) {
      early[i] = MakeFailure(FailureKind::kPathTooLong, input, "its output path would be too long");
    } else if (const std::string* input2 = OverwrittenInput(output, protectedFiles)) {
      early[i] = WritesOverInput(output, *input2);
    } else {
      for (size_t j = 0; j < i; ++j) {
        if (!outputs[j].empty() && SamePath(outputs[j], output)) {
          early[i] = MakeFailure(FailureKind::kConflict, output,
                                 "is the output of " + inputs[j] + " already");
          break;
        }
      }
    }
  }

  const int32_t total =
      static_cast<int32_t>(std::min<size_t>(count, std::numeric_limits<int32_t>::max()));
  RunInOrder(
      count, settings.workers, WindowFor(settings.workers),
      [&](size_t i) {
        ui.Progress(inputs[i], static_cast<int32_t>(std::min<size_t>(i + 1, size_t{INT32_MAX})),
                    total);
        return i;
      },
      [&](size_t i, size_t&) {
        WavOutcome outcome;
        if (early[i]) {
          outcome.why = early[i];
          return outcome;
        }
        if (settings.noClobber && PathExists(outputs[i].c_str())) {
          outcome.skipped = true;
          return outcome;
        }
        WavFile wav;
        if ((outcome.why = ReadWavFile(inputs[i], wav))) return outcome;
        std::vector<uint8_t> stream;
        bool copied = false;
        NwaTargetResult chosen;
        outcome.why = StreamFor(wav, original ? &*original : nullptr, settings.format, stream,
                                copied, &chosen);
        if (chosen.bytes > 0) outcome.chosen = chosen;
        if (outcome.why) {
          outcome.why = WithPath(std::move(outcome.why), inputs[i]);
          return outcome;
        }
        wav = WavFile{};  // the PCM is not needed while the stream is written
        outcome.why = WriteWholeFile(outputs[i], stream);
        return outcome;
      },
      [&](size_t i, WavOutcome& outcome) {
        if (outcome.why) {
          ++result.failed;
          ui.Failed(i, outcome.why);
        } else if (outcome.skipped) {
          ui.Skipped(outputs[i]);
        } else {
          if (outcome.chosen) ui.Chose(outputs[i], *outcome.chosen);
          ui.Written(outputs[i]);
        }
        if (i + 1 < count && ui.IsCancelled()) {
          result.cancelled = true;
          return false;
        }
        return true;
      });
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
  std::vector<uint8_t> bytes;             // empty when `copied`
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
    if (Failure why = Plan()) return Fail(std::move(why));
    if (m_settings.noClobber && PathExists(m_archivePath.c_str())) {
      m_ui.Skipped(m_archivePath);
      return {};
    }
    PackResult result;
    if (Failure why = MakeEntries(result.cancelled)) return Fail(std::move(why));
    if (!result.cancelled) {
      if (Failure why = WriteArchive(result.cancelled)) return Fail(std::move(why));
    }
    if (!result.cancelled) m_ui.Written(m_archivePath);
    return result;
  }

 private:
  PackResult Fail(Failure why) {
    m_ui.Failed(0, why);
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
    const int32_t total = static_cast<int32_t>(count);
    uint64_t position = IndexBytes(m_kind, m_records).size();
    RunInOrder(
        count, m_settings.workers, WindowFor(m_settings.workers),
        [&](size_t i) { return Prepare(i, total); },
        [&](size_t i, EntryInput& input) { return Work(i, input); },
        [&](size_t i, EntryOutcome& outcome) {
          if (!outcome.why) outcome.why = Keep(i, outcome, position);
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
          return true;
        });
    m_original.Close();
    return failure;
  }

  // On the calling thread, in entry order. Sizes are checked as they come, so an archive that
  // cannot be written fails before the next entry is made.
  Failure Keep(size_t i, const EntryOutcome& outcome, uint64_t& position) {
    const uint64_t size = outcome.copied ? outcome.originalSize : outcome.bytes.size();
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
    return m_spill.Append(outcome.bytes.data(), outcome.bytes.size());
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
    if (Failure why = ListFolderEntries(m_folder, m_stem, Extension(), entries)) return why;
    if (entries.empty()) {
      return MakeFailure(FailureKind::kIndex, m_folder,
                         "no " + m_stem + "_NNN" + Extension() + " files in the folder");
    }
    if (!m_settings.like.empty()) {
      if (Failure why = ReadArchiveIndex(m_settings.like, m_kind, m_records)) return why;
      const FolderEntry& last = entries.back();
      if (static_cast<size_t>(last.number) >= m_records.size()) {
        return MakeFailure(FailureKind::kIndex, last.path,
                           "is entry " + std::to_string(last.number) + ", but " + m_settings.like +
                               " has " + std::to_string(m_records.size()) + " entries");
      }
    } else {
      for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].number != static_cast<int32_t>(i)) {
          char number[16];
          std::snprintf(number, sizeof number, "%03d", static_cast<int>(i));
          return MakeFailure(FailureKind::kIndex, m_folder,
                             "entry " + std::to_string(i) + " is missing (" + m_stem + "_" +
                                 number + Extension() +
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
    std::vector<int64_t> sizes;
    int64_t total = 0;
    for (const FolderEntry& entry : m_entries) {
      File file;
      const int64_t size = file.Open(entry.path.c_str(), FileMode::kReadShared) ? file.Size() : -1;
      if (size < 0) {
        return MakeFailure(FailureKind::kInputUnreadable, entry.path, "cannot be read");
      }
      sizes.push_back(size);
      total += size;
    }
    const int64_t index = static_cast<int64_t>(IndexBytes(m_kind, m_records).size());
    const int64_t left = target.bytes - index;
    m_shares.assign(m_records.size(), 0);
    for (size_t i = 0; i < m_entries.size(); ++i) {
      const double share =
          total > 0 ? static_cast<double>(sizes[i]) / static_cast<double>(total) : 0.0;
      m_shares[static_cast<size_t>(m_entries[i].number)] =
          left > 0 ? static_cast<int64_t>(static_cast<double>(left) * share) : 0;
    }
    return {};
  }

  // On the calling thread, in entry order: the original's entry, read as our readers read it.
  EntryInput Prepare(size_t i, int32_t total) {
    const FolderEntry* entry = m_source[i];
    m_ui.Progress(entry ? entry->name : m_settings.like + ": entry " + std::to_string(i),
                  static_cast<int32_t>(i + 1), total);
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
    if (entry == nullptr) {  // kept from the original as it is
      outcome.copied = true;
      outcome.originalSize = input.original.size();
      return outcome;
    }
    if (m_kind == ArchiveKind::kOvk) {
      outcome.why = ReadFileImage(entry->path, outcome.bytes, std::numeric_limits<uint32_t>::max(),
                                  "an archive entry holds less than 4 GiB");
      if (outcome.why) return outcome;
      OggFacts facts;
      if ((outcome.why = CheckOggStream(outcome.bytes.data(), outcome.bytes.size(), facts))) {
        outcome.why.path = entry->path;
        return outcome;
      }
      outcome.samples = static_cast<uint32_t>(
          std::min<uint64_t>(facts.lastGranule, std::numeric_limits<uint32_t>::max()));
      return outcome;
    }
    WavFile wav;
    if ((outcome.why = ReadWavFile(entry->path, wav))) return outcome;
    std::optional<OriginalStream> original;
    if (!m_settings.like.empty()) {
      original.emplace();
      original->bytes = std::move(input.original);
      if ((outcome.why = original->Load())) {
        outcome.why = WithPath(std::move(outcome.why), m_settings.like, context);
        return outcome;
      }
    }
    NwaPackFormat format = m_settings.format;
    if (!m_shares.empty()) format.target.bytes = m_shares[i];
    NwaTargetResult chosen;
    outcome.why = StreamFor(wav, original ? &*original : nullptr, format, outcome.bytes,
                            outcome.copied, &chosen);
    if (chosen.bytes > 0) outcome.chosen = chosen;
    if (outcome.why) outcome.why = WithPath(std::move(outcome.why), entry->path);
    if (outcome.copied) {  // the WAV is what the original entry converts to
      outcome.originalSize = outcome.bytes.size();
      outcome.bytes = {};
    }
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
  std::vector<bool> m_copied;     // per entry: kept from the original as it is
  std::vector<int64_t> m_shares;  // --size for the whole archive: each entry's share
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
