/*
 * Reads 44 bytes into a local buffer and parses them only when all arrived; both overloads word a
 * failed read through one helper.
 */
#include "nwa/read_header.h"

#include <string>

#include "nwa/byte_source.h"
#include "platform/file.h"

namespace quenby {

namespace {

Failure HeaderReadFailure(int error, int64_t inputSize) {
  if (error != kEndOfFile) {
    return MakeFailure(FailureKind::kInputUnreadable, "", "cannot read the header", error);
  }
  // A size of 20 gives "the file is 20 bytes, ..."; -1, an unknown length, gives the stream
  // wording.
  return MakeFailure(FailureKind::kHeader, "",
                     inputSize >= 0 ? "the file is " + std::to_string(inputSize) +
                                          " bytes, shorter than the 44-byte header"
                                    : std::string("the stream ends inside the 44-byte header"));
}

}  // namespace

Failure ReadNwaHeader(File& input, int64_t inputSize, NwaHeader& header) {
  uint8_t headerBytes[kNwaHeaderSize];
  if (!input.ReadExact(headerBytes, sizeof headerBytes)) {
    return HeaderReadFailure(input.LastError(), inputSize);
  }
  // Reached only after a full read, so on failure the caller's `header` keeps its old values.
  header = ParseNwaHeader(headerBytes);
  return {};
}

Failure ReadNwaHeader(ByteSource& input, NwaHeader& header) {
  uint8_t headerBytes[kNwaHeaderSize];
  if (!input.ReadAt(0, headerBytes, sizeof headerBytes)) {
    return HeaderReadFailure(input.LastError(), input.Size());
  }
  header = ParseNwaHeader(headerBytes);
  return {};
}

}  // namespace quenby
