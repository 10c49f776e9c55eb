#pragma once
// Where pack's encoder writes a stream as it makes it: a staged output file, or an archive
// entry's bytes held until the archive takes them in entry order. Neither holds more than a
// bounded part of a stream in memory, however long it is.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nwa/stream_encoder.h"
#include "pack/spill_file.h"
#include "platform/failure.h"
#include "platform/staged_file.h"

namespace quenby {

// A stream written into a staged output through a buffer, so that a stream of many small blocks
// costs a write per buffer, not per block. The header and the table written over their zeros
// are put into the buffer while it still holds them. Failures are kOutputWrite, naming the
// final path.
class FileStreamSink : public NwaStreamSink {
 public:
  explicit FileStreamSink(StagedFile& out);
  Failure Write(const uint8_t* data, size_t size) override;
  Failure WriteAt(uint64_t offset, const uint8_t* data, size_t size) override;
  // Writes what the buffer holds; then the file holds the whole stream.
  Failure Finish();

 private:
  Failure Fault();

  StagedFile& m_out;
  std::vector<uint8_t> m_buffer;
  uint64_t m_bufferStart = 0;  // the stream offset of the buffer's first byte
};

// An archive entry's bytes as a worker makes them, until they are appended to the archive's
// spill file in entry order: in memory up to `memoryLimit` bytes, beyond that in a temporary
// file of their own, so that the entries waiting for their turn hold little memory each.
// Failures are kTemporaryFile, naming `owner` (the archive).
class EntryBytes : public NwaStreamSink {
 public:
  static constexpr size_t kMemoryLimit = size_t{256} << 10;

  EntryBytes() = default;
  explicit EntryBytes(std::string owner, size_t memoryLimit = kMemoryLimit);
  EntryBytes(EntryBytes&&) noexcept = default;
  EntryBytes& operator=(EntryBytes&&) noexcept = default;

  Failure Write(const uint8_t* data, size_t size) override;
  Failure WriteAt(uint64_t offset, const uint8_t* data, size_t size) override;
  // Takes bytes that are in memory already, whole (an Ogg entry).
  void Assign(std::vector<uint8_t> bytes);

  uint64_t Size() const { return m_file ? m_file->Size() : m_memory.size(); }
  bool InFile() const { return m_file != nullptr; }
  // Appends the bytes to `spill` and lets go of them (their temporary file is removed).
  Failure MoveTo(SpillFile& spill);

 private:
  std::string m_owner;
  size_t m_memoryLimit = kMemoryLimit;
  std::vector<uint8_t> m_memory;
  std::unique_ptr<SpillFile> m_file;
};

}  // namespace quenby
