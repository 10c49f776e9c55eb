#include "archive/sound_archive.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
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
  if (!m_file.Open(path, FileMode::kReadShared)) return false;
  const int64_t fileSize = m_file.Size();
  if (fileSize < 4) return false;  // also when the size cannot be told: nothing would bound the index
  uint8_t countBytes[4];
  if (!m_file.ReadExact(countBytes, 4)) return false;
  m_count = LoadI32(countBytes);
  if (m_count < 0) return false;
  m_next = 0;
  m_remaining = fileSize - 4;

  // A count that promises more records than the file holds fails here, before anything of that
  // size is allocated.
  const int64_t indexBytes = static_cast<int64_t>(m_count) * RecordSize;
  // A reader whose Open failed hands out nothing, whatever part of the index it holds.
  const auto fail = [this] {
    m_next = m_count;
    return false;
  };
  if (indexBytes > m_remaining) return fail();
  if (static_cast<uint64_t>(indexBytes) > SIZE_MAX) return fail();  // a 32-bit host's limit
  if (m_count == 0) return true;  // nothing to check and nothing to hand out
  try {
    m_index.assign(static_cast<size_t>(m_count), Entry{});
  } catch (const std::bad_alloc&) {
    return fail();
  } catch (const std::length_error&) {
    return fail();
  }
  if (!m_file.ReadExact(m_index.data(), static_cast<size_t>(indexBytes))) return fail();
  m_remaining -= indexBytes;
  for (Entry& e : m_index) FromLittleEndian(e);
  // The entries lie back to back behind the index; only the first record's offset tells
  // whether this is an archive of this kind at all.
  if (static_cast<int64_t>(m_index[0].offset) != indexBytes + 4) return fail();
  return true;
}

template <typename Entry, int RecordSize>
bool SoundArchive<Entry, RecordSize>::ReadNext(ByteBuffer& entry) {
  if (m_next >= m_count || static_cast<size_t>(m_next) >= m_index.size() || !m_file.IsOpen()) {
    return false;
  }
  const uint32_t size = m_index[static_cast<size_t>(m_next)].size;
  ++m_next;
  // After a failed entry the file position no longer matches the index, so nothing further is
  // handed out: the reader counts as exhausted.
  if (static_cast<int64_t>(size) > m_remaining) {
    m_next = m_count;
    return false;
  }
  if (!entry.ResizeForOverwrite(size)) {
    m_next = m_count;
    return false;
  }
  if (size == 0) return true;
  if (!m_file.ReadExact(entry.Data(), size)) {
    m_next = m_count;
    return false;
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
}

template class SoundArchive<NwkIndexEntry, 12>;
template class SoundArchive<OvkIndexEntry, 16>;

}  // namespace quenby
