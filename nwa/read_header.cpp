/*
 * Takes the header in one exact read and parses it into `header`, which is assigned only on
 * success; the field values are not judged here.
 */
#include "nwa/read_header.h"

#include <string>

#include "platform/file.h"

namespace quenby {

Failure ReadNwaHeader(File& input, int64_t inputSize, NwaHeader& header) {
  uint8_t headerBytes[kNwaHeaderSize];
  if (!input.ReadExact(headerBytes, sizeof headerBytes)) {
    if (input.LastError() != kEndOfFile) {
      return MakeFailure(FailureKind::kInputUnreadable, "", "cannot read the header",
                         input.LastError());
    }
    // A size of 20 is quoted as "the file is 20 bytes"; -1 leaves no size to quote.
    return MakeFailure(FailureKind::kHeader, "",
                       inputSize >= 0 ? "the file is " + std::to_string(inputSize) +
                                            " bytes, shorter than the 44-byte header"
                                      : std::string("the stream ends inside the 44-byte header"));
  }
  header = ParseNwaHeader(headerBytes);
  return {};
}

}  // namespace quenby
