#pragma once
// Bytes of an input taken at any offset: a file read in place, or a caller's memory. The readers
// that hand out a stream's samples on demand (nwa/stream_reader.h) and an archive's entries out
// of order take their bytes from here, so a file and an image in memory go through the same
// checks and get the same reasons.

#include <cstddef>
#include <cstdint>

namespace quenby {

class File;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Bytes in the input; -1 when it cannot be told.
  virtual int64_t Size() const = 0;
  // Reads exactly n bytes from `offset` on. False when fewer came (LastError() is kEndOfFile, and
  // the bytes that did come are in `data`) or the read failed (the system's error).
  virtual bool ReadAt(int64_t offset, void* data, size_t n) = 0;
  virtual int LastError() const = 0;
};

// An open file, read where it is asked; it moves the file's position only when a read does not
// follow on from the one before, so reading front to back never seeks.
class FileByteSource final : public ByteSource {
 public:
  // `file` stays the caller's and must outlive the source; `position` is where it stands now.
  explicit FileByteSource(File& file, int64_t position = 0);
  int64_t Size() const override;
  bool ReadAt(int64_t offset, void* data, size_t n) override;
  int LastError() const override { return m_lastError; }

 private:
  File& m_file;
  int64_t m_position;  // -1 after a failed read: unknown
  int m_lastError = 0;
};

// A caller's bytes, neither copied nor owned.
class MemoryByteSource final : public ByteSource {
 public:
  MemoryByteSource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  int64_t Size() const override { return static_cast<int64_t>(m_size); }
  bool ReadAt(int64_t offset, void* data, size_t n) override;
  int LastError() const override { return m_lastError; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  int m_lastError = 0;
};

}  // namespace quenby
