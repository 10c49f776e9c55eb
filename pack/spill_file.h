#pragma once
// Where pack keeps the entries it made until the archive's index can be written: a file in the
// system's temporary folder, written front to back, then read back front to back. The archive
// itself is then written in one pass, index first, so that it can be a staged file like every
// other output. The file is registered, so an interrupted run removes it too.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/failure.h"
#include "platform/file.h"
#include "platform/temp_file_registry.h"

namespace quenby {

class SpillFile {
 public:
  SpillFile() = default;
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  // kTemporaryFile when it cannot be created, written, or read back; `owner` names the output it
  // serves in those failures.
  Failure Create(const std::string& owner);
  Failure Append(const void* data, size_t size);
  // Writes over bytes appended before, `offset` bytes from the start; the next Append still
  // appends.
  Failure WriteAt(uint64_t offset, const void* data, size_t size);
  // Bytes appended so far.
  uint64_t Size() const { return m_size; }
  // Ends the writing; the bytes are then read back from the start.
  Failure StartReading();
  Failure Read(void* data, size_t size);

 private:
  Failure Fault(const std::string& what, int error) const;

  std::string m_owner;
  std::string m_path;
  File m_file;
  uint64_t m_size = 0;
  TempFileRegistration m_registration;
};

}  // namespace quenby
