#include "pack/stream_output.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quenby {

namespace {

constexpr size_t kFileBuffer = size_t{256} << 10;
// Pieces in which an entry's temporary file is copied into the spill file.
constexpr size_t kCopyPiece = size_t{256} << 10;

}  // namespace

FileStreamSink::FileStreamSink(StagedFile& out) : m_out(out) { m_buffer.reserve(kFileBuffer); }

Failure FileStreamSink::Fault() {
  return MakeFailure(FailureKind::kOutputWrite, m_out.finalPath(), "cannot write",
                     m_out.file().LastError());
}

Failure FileStreamSink::Write(const uint8_t* data, size_t size) {
  if (m_buffer.size() + size > kFileBuffer) {
    if (Failure why = Finish()) return why;
    if (size >= kFileBuffer) {  // a large piece goes out as it is
      if (!m_out.file().Write(data, size)) return Fault();
      m_bufferStart += size;
      return {};
    }
  }
  m_buffer.insert(m_buffer.end(), data, data + size);
  return {};
}

Failure FileStreamSink::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
  if (size == 0) return {};
  if (offset >= m_bufferStart) {
    std::memcpy(m_buffer.data() + (offset - m_bufferStart), data, size);
    return {};
  }
  // Before the buffer: over what the file holds already (a piece that reaches into the buffer
  // goes there as well, the buffer being written after it).
  if (Failure why = Finish()) return why;
  File& file = m_out.file();
  if (!file.Seek(offset) || !file.Write(data, size) || !file.Seek(m_bufferStart)) {
    return Fault();
  }
  return {};
}

Failure FileStreamSink::Finish() {
  if (m_buffer.empty()) return {};
  if (!m_out.file().Write(m_buffer.data(), m_buffer.size())) return Fault();
  m_bufferStart += m_buffer.size();
  m_buffer.clear();
  return {};
}

EntryBytes::EntryBytes(std::string owner, size_t memoryLimit)
    : m_owner(std::move(owner)), m_memoryLimit(memoryLimit) {}

Failure EntryBytes::Write(const uint8_t* data, size_t size) {
  if (!m_file && m_memory.size() + size > m_memoryLimit) {
    // Too long to wait in memory: to a file of its own, with what it has so far.
    auto file = std::make_unique<SpillFile>();
    if (Failure why = file->Create(m_owner)) return why;
    if (Failure why = file->Append(m_memory.data(), m_memory.size())) return why;
    m_file = std::move(file);
    m_memory = std::vector<uint8_t>();
  }
  if (m_file) return m_file->Append(data, size);
  m_memory.insert(m_memory.end(), data, data + size);
  return {};
}

Failure EntryBytes::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
  if (m_file) return m_file->WriteAt(offset, data, size);
  if (size > 0) std::memcpy(m_memory.data() + offset, data, size);
  return {};
}

void EntryBytes::Assign(std::vector<uint8_t> bytes) {
  m_file.reset();
  m_memory = std::move(bytes);
}

Failure EntryBytes::MoveTo(SpillFile& spill) {
  if (!m_file) {
    Failure why = spill.Append(m_memory.data(), m_memory.size());
    m_memory = std::vector<uint8_t>();
    return why;
  }
  std::unique_ptr<SpillFile> file = std::move(m_file);
  if (Failure why = file->StartReading()) return why;
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(file->Size(), kCopyPiece)));
  for (uint64_t left = file->Size(); left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
    if (Failure why = file->Read(piece.data(), n)) return why;
    if (Failure why = spill.Append(piece.data(), n)) return why;
    left -= n;
  }
  return {};
}

}  // namespace quenby
