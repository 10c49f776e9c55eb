/*
 * Makes a temporary file that is deleted with its object, before its registration is released.
 */
#include "pack/scratch_file.h"

#include "platform/fs.h"

namespace quenby {

ScratchFile::~ScratchFile() {
  if (!m_path.empty()) DeletePath(m_path.c_str());
  m_registration.Release();
}

Failure ScratchFile::Create() {
  int error = 0;
  if (CreateTempFile("QPK", m_path, &error)) {
    m_registration = TempFileRegistration(m_path.c_str());
    return {};
  }
  const std::string folder = std::move(m_path);  // where it was tried
  // A moved-from string's content is unspecified, and the destructor deletes any non-empty path.
  m_path.clear();
  return MakeFailure(FailureKind::kTemporaryFile, "", CannotCreateTempFile(folder), error);
}

}  // namespace quenby
