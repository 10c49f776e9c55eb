#include "archive/sound_archive.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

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
bool SoundArchive<Entry, RecordSize>::Open(const char* path) {
  static_assert(sizeof(Entry) == RecordSize, "an index record is read as it lies in the file");
  m_path = path;
  m_failure = Failure{};
  // A reader whose Open failed hands out nothing, whatever part of the index it holds.
  const auto fail = [this](FailureKind kind, std::string detail, int systemError = 0) {
    m_next = m_count;
    m_failure = MakeFailure(kind, m_path, std::move(detail), systemError);
    return false;
  };
  if (!m_file.Open(path, FileMode::kReadShared)) {
    // A folder, FIFO, device or socket is refused at once, without being read or waited on.
    const int error = m_file.LastError();
    const bool notRegular = error == kNotRegularFileError || error == EISDIR;
    return fail(notRegular ? FailureKind::kNotRegularFile : FailureKind::kInputUnreadable,
                "cannot open", error);
  }
  const int64_t fileSize = m_file.Size();
  // A size that cannot be told would leave nothing to bound the index.
  if (fileSize < 0) return fail(FailureKind::kInputUnreadable, "cannot tell the size of the file");
  if (fileSize < 4) {
    return fail(FailureKind::kIndex,
                "the entry count is cut short (file " + std::to_string(fileSize) + " bytes)");
  }
  uint8_t countBytes[4];
  if (!m_file.ReadExact(countBytes, 4)) {
    return fail(FailureKind::kInputUnreadable, "cannot read the entry count", m_file.LastError());
  }
  // The count is read as the signed field it is; a negative one is no archive at all.
  const int32_t count = LoadI32(countBytes);
  if (count < 0)
    return fail(FailureKind::kIndex, "negative entry count (" + std::to_string(count) + ")");
  m_count = count;
  m_next = 0;
  m_remaining = fileSize - 4;

  // A count that promises more records than the file holds fails here, before anything of that
  // size is allocated. count < 2^31 and R <= 16, so the product fits in 64 bits.
  const int64_t indexBytes = static_cast<int64_t>(m_count) * RecordSize;
  const std::string records = std::to_string(m_count) + (m_count == 1 ? " record" : " records") +
                              " of " + std::to_string(RecordSize) + " bytes";
  if (indexBytes > m_remaining) {
    return fail(FailureKind::kIndex, "index cut short: " + records + ", " +
                                         std::to_string(m_remaining) + " bytes left in the file");
  }
  if (static_cast<uint64_t>(indexBytes) > SIZE_MAX) {  // a 32-bit host's limit
    return fail(FailureKind::kIndex, "an index of " + records + " is too large to hold");
  }
  if (m_count == 0) return true;  // nothing to check and nothing to hand out
  try {
    m_index.assign(static_cast<size_t>(m_count), Entry{});
  } catch (const std::bad_alloc&) {
    return fail(FailureKind::kIndex, "an index of " + records + " is too large to hold");
  } catch (const std::length_error&) {
    return fail(FailureKind::kIndex, "an index of " + records + " is too large to hold");
  }
  if (!m_file.ReadExact(m_index.data(), static_cast<size_t>(indexBytes))) {
    // The size said the index was there: an early end means the file shrank meanwhile.
    if (m_file.LastError() == kEndOfFile)
      return fail(FailureKind::kIndex, "index cut short: " + records);
    return fail(FailureKind::kInputUnreadable, "cannot read the index", m_file.LastError());
  }
  m_remaining -= indexBytes;
  for (Entry& e : m_index) FromLittleEndian(e);
  // The entries lie back to back behind the index; only the first record's offset tells
  // whether this is an archive of this kind at all.
  if (static_cast<int64_t>(m_index[0].offset) != indexBytes + 4) {
    return fail(FailureKind::kIndex, "first entry offset " + std::to_string(m_index[0].offset) +
                                         ", expected " + std::to_string(indexBytes + 4) + " (" +
                                         records + ")");
  }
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
  const auto fail = [&](FailureKind kind, std::string detail, int systemError = 0) {
    m_next = m_count;
    m_failure = MakeFailure(kind, m_path,
                            "entry " + std::to_string(number) + " of " + std::to_string(m_count) +
                                ": " + std::move(detail),
                            systemError);
    return false;
  };
  if (static_cast<int64_t>(size) > m_remaining) {
    return fail(FailureKind::kEntryCutShort, std::to_string(size) + " bytes expected, " +
                                                 std::to_string(m_remaining) + " left in the file");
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

template class SoundArchive<NwkIndexEntry, 12>;
template class SoundArchive<OvkIndexEntry, 16>;

}  // namespace quenby
