#include "pack/stream_decoding.h"

#include <string>

#include "nwa/convert.h"
#include "pack/file_image.h"
#include "pack/scratch_file.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace quenby {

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
