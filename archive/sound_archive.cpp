#include "archive/sound_archive.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "nwa/byte_source.h"
#include "nwa/bytes.h"

namespace quenby {

namespace {

// The index is read straight into the record array in one request; each record is then put
// into host order from its own little-endian bytes.
template <typename Entry>
void FromLittleEndian(Entry& e) {
  static_assert(std::is_trivially_copyable_v<Entry>);
  static_assert(sizeof(Entry) % 4 == 0);
  uint8_t raw[sizeof(Entry)];
  std::memcpy(raw, &e, sizeof(Entry));
  uint32_t fields[sizeof(Entry) / 4];
  for (size_t i = 0; i < sizeof(Entry) / 4; ++i) fields[i] = LoadU32(raw + 4 * i);
  std::memcpy(&e, fields, sizeof(Entry));
}

}  // namespace

template <typename Entry, int RecordSize>
Failure ReadSoundArchiveIndex(ByteSource& source, const std::string& path,
                              std::vector<Entry>& index) {
  static_assert(sizeof(Entry) == RecordSize, "an index record is read as it lies in the file");
  index.clear();
  const auto fail = [&](FailureKind kind, std::string detail, int systemError = 0) {
    index.clear();
    return MakeFailure(kind, path, std::move(detail), systemError);
  };
  const int64_t fileSize = source.Size();
  // A size that cannot be told would leave nothing to bound the index.
  if (fileSize < 0) return fail(FailureKind::kInputUnreadable, "cannot tell the size of the file");
  if (fileSize < 4) {
    return fail(FailureKind::kIndex,
                "the entry count is cut short (file " + std::to_string(fileSize) + " bytes)");
  }
  uint8_t countBytes[4];
  if (!source.ReadAt(0, countBytes, 4)) {
    return fail(FailureKind::kInputUnreadable, "cannot read the entry count", source.LastError());
  }
  // The count is read as the signed field it is; a negative one is no archive at all.
  const int32_t count = LoadI32(countBytes);
  if (count < 0)
    return fail(FailureKind::kIndex, "negative entry count (" + std::to_string(count) + ")");
  const int64_t remaining = fileSize - 4;

  // A count that promises more records than the file holds fails here, before anything of that
  // size is allocated. count < 2^31 and R <= 16, so the product fits in 64 bits.
  const int64_t indexBytes = static_cast<int64_t>(count) * RecordSize;
  const std::string records = std::to_string(count) + (count == 1 ? " record" : " records") +
                              " of " + std::to_string(RecordSize) + " bytes";
  if (indexBytes > remaining) {
    return fail(FailureKind::kIndex, "index cut short: " + records + ", " +
                                         std::to_string(remaining) + " bytes left in the file");
  }
  if (static_cast<uint64_t>(indexBytes) > SIZE_MAX) {  // a 32-bit host's limit
    return fail(FailureKind::kIndex, "an index of " + records + " is too large to hold");
  }
  if (count == 0) return {};  // nothing to check and nothing to hand out
  try {
    index.assign(static_cast<size_t>(count), Entry{});
  } catch (const std::bad_alloc&) {
    return fail(FailureKind::kIndex, "an index of " + records + " is too large to hold");
  } catch (const std::length_error&) {
    return fail(FailureKind::kIndex, "an index of " + records + " is too large to hold");
  }
  if (!source.ReadAt(4, index.data(), static_cast<size_t>(indexBytes))) {
    // The size said the index was there: an early end means the file shrank meanwhile.
    if (source.LastError() == kEndOfFile)
      return fail(FailureKind::kIndex, "index cut short: " + records);
    return fail(FailureKind::kInputUnreadable, "cannot read the index", source.LastError());
  }
  for (Entry& e : index) FromLittleEndian(e);
  // The entries lie back to back behind the index; only the first record's offset tells
  // whether this is an archive of this kind at all.
  if (static_cast<int64_t>(index[0].offset) != indexBytes + 4) {
    const uint32_t first = index[0].offset;
    return fail(FailureKind::kIndex, "first entry offset " + std::to_string(first) + ", expected " +
                                         std::to_string(indexBytes + 4) + " (" + records + ")");
  }
  return {};
}

Failure SoundArchiveEntryFailure(FailureKind kind, const std::string& path, int32_t number,
                                 int32_t count, const std::string& detail, int systemError) {
  return MakeFailure(kind, path,
                     "entry " + std::to_string(number) + " of " + std::to_string(count) + ": " +
                         detail,
                     systemError);
}

Failure SoundArchiveEntryCutShort(const std::string& path, int32_t number, int32_t count,
                                  uint32_t size, int64_t left) {
  return SoundArchiveEntryFailure(FailureKind::kEntryCutShort, path, number, count,
                                  std::to_string(size) + " bytes expected, " +
                                      std::to_string(left) + " left in the file");
}

template <typename Entry, int RecordSize>
bool SoundArchive<Entry, RecordSize>::Open(const char* path) {
  m_path = path;
  m_failure = Failure{};
  // A reader whose Open failed hands out nothing, whatever part of the index it holds.
  const auto fail = [this](Failure why) {
    m_next = m_count;
    m_failure = std::move(why);
    return false;
  };
  if (!m_file.Open(path, FileMode::kReadShared)) {
    // A folder, FIFO, device or socket is refused at once, without being read or waited on.
    const int error = m_file.LastError();
    const bool notRegular = error == kNotRegularFileError || error == EISDIR;
    return fail(
        MakeFailure(notRegular ? FailureKind::kNotRegularFile : FailureKind::kInputUnreadable,
                    m_path, "cannot open", error));
  }
  FileByteSource source(m_file);
  if (Failure why = ReadSoundArchiveIndex<Entry, RecordSize>(source, m_path, m_index)) {
    m_count = 0;
    return fail(std::move(why));
  }
  m_count = static_cast<int32_t>(m_index.size());
  m_next = 0;
  m_remaining = m_file.Size() - 4 - static_cast<int64_t>(m_count) * RecordSize;
  return true;
}

template <typename Entry, int RecordSize>
bool SoundArchive<Entry, RecordSize>::ReadNext(ByteBuffer& entry) {
  // The end of the index (or a reader that failed before) changes nothing, the reason included.
  if (m_next >= m_count || static_cast<size_t>(m_next) >= m_index.size() || !m_file.IsOpen()) {
    return false;
  }
  const int32_t number = m_next;
  const uint32_t size = m_index[static_cast<size_t>(number)].size;
  ++m_next;
  // After a failed entry the file position no longer matches the index, so nothing further is
  // handed out: the reader counts as exhausted.
  const auto fail = [&](FailureKind kind, const std::string& detail, int systemError = 0) {
    m_next = m_count;
    m_failure = SoundArchiveEntryFailure(kind, m_path, number, m_count, detail, systemError);
    return false;
  };
  if (static_cast<int64_t>(size) > m_remaining) {
    m_next = m_count;
    m_failure = SoundArchiveEntryCutShort(m_path, number, m_count, size, m_remaining);
    return false;
  }
  if (!entry.ResizeForOverwrite(size)) {
    return fail(FailureKind::kTooLarge, std::to_string(size) + " bytes cannot be held in memory");
  }
  if (size == 0) return true;
  if (!m_file.ReadExact(entry.Data(), size)) {
    if (m_file.LastError() == kEndOfFile) {
      return fail(FailureKind::kEntryCutShort,
                  std::to_string(size) + " bytes expected, fewer left in the file");
    }
    return fail(FailureKind::kInputUnreadable, "cannot read", m_file.LastError());
  }
  m_remaining -= size;
  return true;
}

template <typename Entry, int RecordSize>
void SoundArchive<Entry, RecordSize>::Close() {
  m_file.Close();
  std::vector<Entry>().swap(m_index);
  m_count = 0;
  m_next = 0;
  m_remaining = 0;
  m_path.clear();
  m_failure = Failure{};
}

template Failure ReadSoundArchiveIndex<NwkIndexEntry, 12>(ByteSource&, const std::string&,
                                                          std::vector<NwkIndexEntry>&);
template Failure ReadSoundArchiveIndex<OvkIndexEntry, 16>(ByteSource&, const std::string&,
                                                          std::vector<OvkIndexEntry>&);
template class SoundArchive<NwkIndexEntry, 12>;
template class SoundArchive<OvkIndexEntry, 16>;

}  // namespace quenby
