// The C interface's stream from memory against the conversion of the same bytes as a file: the
// frames read in pieces (sized by the input's last byte) are the WAV file's data, or the part of
// it before the failure, which is then the conversion's kind and words; a seek to frames taken
// from the input reads on exactly as the read from the start did.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "nwa/convert.h"
#include "quenby.h"

using namespace quenby;
using quenby::fuzz::Finding;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string in = fuzz::InWorkDir("in.nwa"), out = fuzz::InWorkDir("out.wav");
  if (!fuzz::WriteWholeFile(in, data, size)) Finding("cannot write the input file");
  const Failure why = ConvertNwaFile(out.c_str(), in.c_str(), ConversionOptions{});
  std::vector<uint8_t> wav;
  if (fuzz::FileSizeOf(out) >= 44 && !fuzz::ReadWholeFile(out, wav)) Finding("cannot read the WAV");
  const size_t wavData = wav.size() >= 44 ? wav.size() - 44 : 0;

  quenby_stream* s = nullptr;
  const int opened = quenby_stream_open_memory(data, size, in.c_str(), &s);
  if (opened != QUENBY_OK) {
    if (why.ok()) Finding("the stream did not open, the conversion succeeded");
    if (opened != -static_cast<int>(why.kind)) Finding("open: another kind than the conversion's");
    if (why.Describe() != quenby_error_message())
      Finding("open: other words than the conversion's");
    if (s) Finding("a handle after a failed open");
    return 0;
  }
  quenby_format f{};
  if (quenby_stream_format(s, &f) != QUENBY_OK) Finding("no format of an open stream");
  const size_t frameBytes =
      static_cast<size_t>(f.channels) * static_cast<size_t>(std::max(f.bits / 8, 1));
  const size_t piece = (size > 0 ? data[size - 1] % 64 + 1 : 1) * frameBytes;
  std::vector<uint8_t> buffer(piece), read;
  int64_t n = 0;
  while ((n = quenby_stream_read(s, buffer.data(), buffer.size())) > 0) {
    read.insert(read.end(), buffer.begin(), buffer.begin() + n * static_cast<int64_t>(frameBytes));
    if (read.size() > wavData) Finding("more samples than the conversion wrote");
  }
  if (n < 0) {
    if (why.ok()) Finding("a read failed, the conversion succeeded");
    if (n != -static_cast<int>(why.kind)) Finding("read: another kind than the conversion's");
    if (why.Describe() != quenby_error_message())
      Finding("read: other words than the conversion's");
  } else {
    if (!why.ok()) Finding("the reads ended, the conversion failed");
    if (read.size() != wavData / frameBytes * frameBytes)
      Finding("fewer samples than the conversion");
  }
  if (!std::equal(read.begin(), read.end(), wav.begin() + 44))
    Finding("other samples than the conversion's");

  // Many blocks at a time, on two threads: the same frames and the same failure.
  {
    quenby_stream* m = nullptr;
    if (quenby_stream_open_memory(data, size, in.c_str(), &m) != QUENBY_OK)
      Finding("a second open failed");
    std::vector<uint8_t> big(piece * 97), many;
    int64_t k = 0;
    while ((k = quenby_stream_read_many(m, big.data(), big.size(), 2)) > 0) {
      many.insert(many.end(), big.begin(), big.begin() + k * static_cast<int64_t>(frameBytes));
      if (many.size() > wavData) Finding("read_many: more samples than the conversion wrote");
    }
    if (k != n) Finding("read_many ended otherwise than read");
    if (k < 0 && why.Describe() != quenby_error_message()) Finding("read_many: other words");
    if (many != read) Finding("read_many: other samples than read");
    quenby_stream_free(m);
  }

  // Seeks within what the reads gave.
  const int64_t frames = static_cast<int64_t>(read.size() / frameBytes);
  for (size_t k = 0; k < 3 && k < size && frames > 0; ++k) {
    // The end of what was read is a frame to seek to only when the reads ended there cleanly;
    // after a failure it lies in the failing block, whose seek fails as its read did.
    const int64_t range = n < 0 ? frames : frames + 1;
    const int64_t frame = static_cast<int64_t>(data[k] * 257u + data[size - 1 - k]) % range;
    quenby_seek_info info{};
    const int sought = quenby_stream_seek(s, frame, &info);
    if (sought != QUENBY_OK) Finding("a seek within the frames read failed");
    const int64_t m = quenby_stream_read(s, buffer.data(), buffer.size());
    if (m < 0) continue;  // a block behind the frames read fails again
    if (m > frames - frame) Finding("a seek read past the frames read");
    if (!std::equal(buffer.begin(), buffer.begin() + m * static_cast<int64_t>(frameBytes),
                    read.begin() + frame * static_cast<int64_t>(frameBytes))) {
      Finding("a seek read other samples than the read from the start");
    }
  }
  quenby_stream_close(s);
  uint8_t one[4];
  if (quenby_stream_read(s, one, sizeof one) != QUENBY_E_CLOSED) Finding("a read after close");
  quenby_stream_free(s);
  return 0;
}
