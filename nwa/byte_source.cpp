/*
 * Serves exact reads at any offset from an open file or from memory; each read leaves its error
 * for LastError(), 0 after a success.
 */
#include "nwa/byte_source.h"

#include <cstring>

#include "platform/failure.h"
#include "platform/file.h"

namespace quenby {

FileByteSource::FileByteSource(File& file, int64_t position) : m_file(file), m_position(position) {}

int64_t FileByteSource::Size() const { return m_file.Size(); }

bool FileByteSource::ReadAt(int64_t offset, void* data, size_t n) {
  if (offset != m_position) {
    if (offset < 0 || !m_file.Seek(static_cast<uint64_t>(offset))) {
      m_position = -1;
      m_lastError = m_file.LastError();
      return false;
    }
    m_position = offset;
  }
  if (!m_file.ReadExact(data, n)) {
    // No offset from 0 up equals -1, so the next such read seeks first.
    m_position = -1;
    m_lastError = m_file.LastError();
    return false;
  }
  m_position += static_cast<int64_t>(n);
  m_lastError = 0;
  return true;
}

bool MemoryByteSource::ReadAt(int64_t offset, void* data, size_t n) {
  if (offset < 0) {
    m_lastError = kEndOfFile;
    return false;
  }
  // Offsets beyond the size are compared as 64-bit values before anything is added to a pointer.
  const uint64_t at = static_cast<uint64_t>(offset);
  // With 10 bytes held, a read of 4 at offset 8 has 2 left: both are copied, then it fails with
  // kEndOfFile.
  const size_t left = at >= m_size ? 0 : m_size - static_cast<size_t>(at);
  const size_t take = n < left ? n : left;
  // Skipped when nothing is left, so no pointer beyond the data is formed.
  if (take > 0) std::memcpy(data, m_data + at, take);
  m_lastError = take == n ? 0 : kEndOfFile;
  return take == n;
}

}  // namespace quenby
