#pragma once
// Writing to a stream whose reader has gone (`quenby ... 2>&1 | head -1`): with SIGPIPE ignored
// (cli/interrupt.h), the write fails with EPIPE instead of ending the process, and the program
// can end its run cleanly. On Windows the C library gives EPIPE for a closed pipe too.

#include <cstdio>
#include <string_view>

namespace quenby {

enum class StreamWrite {
  kOk,
  kReaderGone,  // the pipe or socket behind the stream was closed by its reader
  kFailed,      // any other failure (a full disk behind a redirection)
};

// Writes `text` and flushes the stream, and says how it went.
StreamWrite WriteToStream(std::FILE* stream, std::string_view text);
// Whether a system error code (errno) is the one a closed pipe gives.
bool IsBrokenPipeError(int error);

}  // namespace quenby
