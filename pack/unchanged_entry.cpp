#include "pack/unchanged_entry.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "nwa/convert.h"
#include "nwa/nwa_header.h"
#include "nwa/wav_header.h"
#include "pack/scratch_file.h"
#include "platform/file.h"

namespace quenby {

namespace {

// Compared in pieces of this size, so memory does not grow with the entry.
constexpr size_t kPiece = size_t{1} << 16;

// The size of the file at `path`, -1 when it cannot be opened or told.
int64_t SizeOf(File& file, const std::string& path) {
  if (!file.Open(path.c_str(), FileMode::kReadShared)) return -1;
  return file.Size();
}

// Whether the next `size` bytes of `a` and `b` are equal; false when either cannot be read.
bool SameContent(File& a, File& b, uint64_t size) {
  std::vector<uint8_t> pieceA(static_cast<size_t>(std::min<uint64_t>(size, kPiece)));
  std::vector<uint8_t> pieceB(pieceA.size());
  while (size > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, kPiece));
    if (!a.ReadExact(pieceA.data(), n) || !b.ReadExact(pieceB.data(), n)) return false;
    if (std::memcmp(pieceA.data(), pieceB.data(), n) != 0) return false;
    size -= n;
  }
  return true;
}

}  // namespace

bool FileHolds(const std::string& path, const uint8_t* bytes, size_t size) {
  File file;
  if (SizeOf(file, path) != static_cast<int64_t>(size)) return false;
  std::vector<uint8_t> piece(std::min(size, kPiece));
  for (size_t at = 0; at < size;) {
    const size_t n = std::min(size - at, kPiece);
    if (!file.ReadExact(piece.data(), n) || std::memcmp(piece.data(), bytes + at, n) != 0) {
      return false;
    }
    at += n;
  }
  return true;
}

Failure IsConversionOf(const std::string& wavPath, const uint8_t* stream, size_t size, bool& same) {
  same = false;
  if (size < static_cast<size_t>(kNwaHeaderSize)) return {};  // convert takes no such stream
  // The converter writes its 44-byte header and then exactly dataSize bytes of samples.
  const NwaHeader header = ParseNwaHeader(stream);
  if (header.dataSize < 0) return {};
  const int64_t wavSize = int64_t{kWavHeaderSize} + header.dataSize;
  File wav;
  if (SizeOf(wav, wavPath) != wavSize) return {};

  ScratchFile nwa, converted;
  if (Failure why = nwa.Create()) return why;
  if (Failure why = converted.Create()) return why;
  File file;
  if (!file.Open(nwa.Path().c_str(), FileMode::kCreateTemporary) || !file.Write(stream, size) ||
      !file.Close()) {
    return MakeFailure(FailureKind::kTemporaryFile, "",
                       "cannot write the temporary file " + nwa.Path(), file.LastError());
  }
  if (ConvertNwaFile(converted.Path().c_str(), nwa.Path().c_str(), ConversionOptions{})) {
    return {};  // the original's entry does not convert: nothing convert made can be it
  }
  File made;
  if (SizeOf(made, converted.Path()) != wavSize) return {};
  same = SameContent(wav, made, static_cast<uint64_t>(wavSize));
  return {};
}

}  // namespace quenby
