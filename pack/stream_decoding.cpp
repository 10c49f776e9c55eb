#include "pack/stream_decoding.h"

#include <string>

#include "nwa/convert.h"
#include "pack/file_image.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace quenby {

namespace {

// A file in the system's temporary folder, deleted with the object.
class ScratchFile {
 public:
  ~ScratchFile() {
    if (!m_path.empty()) DeletePath(m_path.c_str());
  }
  Failure Create() {
    int error = 0;
    if (CreateTempFile("QPK", m_path, &error)) return {};
    const std::string folder = std::move(m_path);
    m_path.clear();
    return MakeFailure(FailureKind::kTemporaryFile, "", CannotCreateTempFile(folder), error);
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace

Failure DecodeNwaImage(const uint8_t* stream, size_t size, WavFile& wav) {
  ScratchFile nwa, decoded;
  if (Failure why = nwa.Create()) return why;
  if (Failure why = decoded.Create()) return why;
  File file;
  if (!file.Open(nwa.Path().c_str(), FileMode::kCreateTemporary) || !file.Write(stream, size) ||
      !file.Close()) {
    return MakeFailure(FailureKind::kTemporaryFile, "",
                       "cannot write the temporary file " + nwa.Path(), file.LastError());
  }
  Failure why = ConvertNwaFile(decoded.Path().c_str(), nwa.Path().c_str(), ConversionOptions{});
  if (why) {
    if (why.path == nwa.Path()) why.path.clear();  // the stream's own fault
    return why;
  }
  why = ReadWavFile(decoded.Path(), wav);
  if (why) {
    why.kind = FailureKind::kTemporaryFile;
    why.path.clear();
  }
  return why;
}

}  // namespace quenby
