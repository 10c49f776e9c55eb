/*
 * Opens a pack input and, when the whole of it is wanted, reads it into a byte vector.
 * ReadFileImage leaves the folder test, the opening and the size query to OpenInputFile, then
 * judges the size before it allocates anything. The caller's limit is tried first, so its reason
 * wins over the general one.
 */
#include "pack/file_image.h"

#include <cstddef>
#include <new>
#include <stdexcept>

#include "platform/file.h"
#include "platform/fs.h"

namespace quenby {

Failure OpenInputFile(const std::string& path, File& file, int64_t& size) {
  if (IsFolder(path.c_str())) {
    return MakeFailure(FailureKind::kNotRegularFile, path, "is a folder, not a file");
  }
  if (!file.Open(path.c_str(), FileMode::kReadShared)) {
    return MakeFailure(FailureKind::kInputUnreadable, path, "cannot open", file.LastError());
  }
  size = file.Size();
  // ReadFileImage casts the size to unsigned, where -1 would turn into a huge number, so a
  // negative size must not pass as a success.
  if (size < 0) {
    return MakeFailure(FailureKind::kInputUnreadable, path, "cannot tell the size of the file",
                       file.LastError());
  }
  return {};
}

Failure ReadFileImage(const std::string& path, std::vector<uint8_t>& bytes, uint64_t limit,
                      const char* limitReason) {
  bytes.clear();
  File file;
  int64_t size = 0;
  if (Failure why = OpenInputFile(path, file, size)) return why;
  if (static_cast<uint64_t>(size) > limit) {
    return MakeFailure(FailureKind::kTooLarge, path,
                       "the file has " + std::to_string(size) + " bytes; " + limitReason);
  }
  // A 32-bit process cannot hold more than SIZE_MAX bytes in one array, whatever the file says.
  if (static_cast<uint64_t>(size) > SIZE_MAX) {
    return MakeFailure(FailureKind::kTooLarge, path,
                       "the file (" + std::to_string(size) + " bytes) is too large to pack");
  }
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return MakeFailure(FailureKind::kTooLarge, path,
                       "not enough memory for the file (" + std::to_string(size) + " bytes)");
  } catch (const std::length_error&) {
    // A vector's max_size can lie below SIZE_MAX, so a size that passed the test above can still
    // be refused here.
    return MakeFailure(FailureKind::kTooLarge, path,
                       "not enough memory for the file (" + std::to_string(size) + " bytes)");
  }
  if (!bytes.empty() && !file.ReadExact(bytes.data(), bytes.size())) {
    const int error = file.LastError();
    // Drops a partly filled buffer: after a failure the vector is empty.
    bytes.clear();
    return MakeFailure(FailureKind::kInputUnreadable, path, "cannot read", error);
  }
  return {};
}

}  // namespace quenby
