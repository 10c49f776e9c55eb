#include "platform/broken_pipe.h"

#include <cerrno>

namespace quenby {

bool IsBrokenPipeError(int error) { return error == EPIPE; }

StreamWrite WriteToStream(std::FILE* stream, std::string_view text) {
  // errno is read right after the call that failed: a stream that failed earlier keeps its error
  // flag, but not the reason.
  errno = 0;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stream) != text.size()) {
    return IsBrokenPipeError(errno) ? StreamWrite::kReaderGone : StreamWrite::kFailed;
  }
  if (std::fflush(stream) != 0) {
    return IsBrokenPipeError(errno) ? StreamWrite::kReaderGone : StreamWrite::kFailed;
  }
  return StreamWrite::kOk;
}

}  // namespace quenby
