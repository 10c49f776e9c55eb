#pragma once
// A file in the system's temporary folder, deleted with the object (and by the signal handler,
// should the run be killed meanwhile): where pack puts an NWA stream and the WAV file the
// converter makes of it, to compare with what the user holds.

#include <string>

#include "platform/failure.h"
#include "platform/temp_file_registry.h"

namespace quenby {

class ScratchFile {
 public:
  ScratchFile() = default;
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // kTemporaryFile (with the system's error) when no file can be made; the path is left empty.
  Failure Create();
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
  TempFileRegistration m_registration;
};

}  // namespace quenby
