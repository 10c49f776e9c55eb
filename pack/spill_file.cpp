/*
 * Holds bytes in a temporary file through a writing phase and then a reading one. Create comes
 * first, then Append and WriteAt in any mix; StartReading switches over, and Read takes the bytes
 * in sequence. One file handle serves both phases, and failures carry the owner's name.
 */
#include "pack/spill_file.h"

#include "platform/fs.h"

namespace quenby {

SpillFile::~SpillFile() {
  // Closed first, since Windows may refuse to delete an open file; released last, so an
  // interruption meanwhile still finds it registered.
  m_file.Close();
  if (!m_path.empty()) DeletePath(m_path.c_str());
  m_registration.Release();
}

Failure SpillFile::Fault(const std::string& what, int error) const {
  return MakeFailure(FailureKind::kTemporaryFile, m_owner, what + " " + m_path, error);
}

Failure SpillFile::Create(const std::string& owner) {
  m_owner = owner;
  int error = 0;
  if (!CreateTempFile("QPK", m_path, &error)) {
    const std::string folder = std::move(m_path);
    m_path.clear();
    return MakeFailure(FailureKind::kTemporaryFile, owner, CannotCreateTempFile(folder), error);
  }
  m_registration = TempFileRegistration(m_path.c_str());
  if (!m_file.Open(m_path.c_str(), FileMode::kCreateTemporary)) {
    return Fault("cannot open the temporary file", m_file.LastError());
  }
  return {};
}

Failure SpillFile::Append(const void* data, size_t size) {
  if (size == 0) return {};
  if (!m_file.Write(data, size))
    return Fault("cannot write the temporary file", m_file.LastError());
  m_size += size;
  return {};
}

Failure SpillFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (size == 0) return {};
  // The last seek restores the end for Append: with 100 bytes appended, 8 written at offset 4
  // cover 4 to 11, then the position returns to 100. m_size stays unchanged, so the range must lie
  // within it.
  if (!m_file.Seek(offset) || !m_file.Write(data, size) || !m_file.Seek(m_size)) {
    return Fault("cannot write the temporary file", m_file.LastError());
  }
  return {};
}

Failure SpillFile::StartReading() {
  if (!m_file.Flush() || !m_file.Close()) {
    return Fault("cannot close the temporary file", m_file.LastError());
  }
  if (!m_file.Open(m_path.c_str(), FileMode::kReadShared)) {
    return Fault("cannot reopen the temporary file", m_file.LastError());
  }
  return {};
}

Failure SpillFile::Read(void* data, size_t size) {
  if (size == 0) return {};
  if (!m_file.ReadExact(data, size))
    return Fault("cannot read the temporary file", m_file.LastError());
  return {};
}

}  // namespace quenby
