// The block decoders on arbitrary bytes. Input layout:
//   byte 0    flags: bit 0 16-bit decoder, bit 1 stereo, bit 2 run lengths, bit 3 negative n
//   byte 1    compression level (taken modulo 6)
//   bytes 2-3 n, the samples asked for (little-endian)
//   bytes 4-5 `available` (little-endian), cut to the bytes that follow
//   the rest  the block
// The block is copied into an allocation of exactly `available` bytes and the output gets
// exactly the room the decoder asks for, so AddressSanitizer sees every access past either.
// A second decode of the same block followed by zeros must give the same first n samples: the
// decoder promises to read bits past `available` as zero. Both must agree with the plain
// reference decoder of the benchmarks, which reads one bit at a time. The block is also decoded
// as five jobs side by side, with different n, each of which must match decoding it alone.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/reference_decoder.h"
#include "fuzz/fuzz_files.h"
#include "nwa/block_decoder.h"
#include "nwa/bytes.h"
#include "nwa/nwa_header.h"

using namespace quenby;

namespace {

void Decode(bool wide, uint8_t* out, const uint8_t* block, size_t available, const NwaHeader& h,
            int32_t n) {
  if (wide) {
    DecodeNwaBlock16(out, block, available, h, n);
  } else {
    DecodeNwaBlock8(out, block, available, h, n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const uint8_t flags = data[0];
  const bool wide = flags & 1;
  NwaHeader header;
  header.channels = (flags & 2) ? 2 : 1;
  header.bitsPerSample = wide ? 16 : 8;
  header.compressionLevel = data[1] % 6;
  header.useRunLength = (flags & 4) ? 1 + data[1] : 0;  // any non-zero value means "on"
  int32_t n = LoadU16(data + 2);
  if (flags & 8) n = -n;
  size_t available = LoadU16(data + 4);
  const uint8_t* rest = data + 6;
  const size_t restSize = size - 6;
  if (available > restSize) available = restSize;

  std::unique_ptr<uint8_t[]> block(new uint8_t[available]);
  if (available) std::memcpy(block.get(), rest, available);

  const size_t width = wide ? 2 : 1;
  const size_t room = n > 0 ? (static_cast<size_t>(n) + kRunOverhang) * width : 0;
  std::unique_ptr<uint8_t[]> out(new uint8_t[room]);
  Decode(wide, out.get(), block.get(), available, header, n);
  if (n <= 0) return 0;

  // No code takes more than 14 bits a sample, behind at most 4 bytes of initial values.
  const size_t padded = available + (static_cast<size_t>(n) * 14 + 7) / 8 + 8;
  std::vector<uint8_t> zeroPadded(padded, 0);
  if (available) std::memcpy(zeroPadded.data(), block.get(), available);
  std::unique_ptr<uint8_t[]> out2(new uint8_t[room]);
  Decode(wide, out2.get(), zeroPadded.data(), padded, header, n);
  if (std::memcmp(out.get(), out2.get(), static_cast<size_t>(n) * width) != 0) {
    quenby::fuzz::Finding("bits past `available` did not decode as zero bits");
  }
  std::unique_ptr<uint8_t[]> reference(new uint8_t[room]);
  if (wide) {
    ReferenceDecodeNwaBlock16(reference.get(), block.get(), available, header, n);
  } else {
    ReferenceDecodeNwaBlock8(reference.get(), block.get(), available, header, n);
  }
  if (std::memcmp(out.get(), reference.get(), static_cast<size_t>(n) * width) != 0) {
    quenby::fuzz::Finding("the decoder and the reference decoder disagree");
  }

  constexpr int kJobs = 5;
  const int32_t counts[kJobs] = {n, n / 2, n - 1, n + 7, n / 3 + 1};
  NwaBlockJob jobs[kJobs];
  std::unique_ptr<uint8_t[]> outs[kJobs];
  for (int j = 0; j < kJobs; ++j) {
    const size_t jobRoom =
        (static_cast<size_t>(counts[j] > 0 ? counts[j] : 0) + kRunOverhang) * width;
    outs[j].reset(new uint8_t[jobRoom]);
    jobs[j].out = outs[j].get();
    jobs[j].block = block.get();
    jobs[j].available = available;
    jobs[j].n = counts[j];
  }
  if (wide) {
    DecodeNwaBlocks16(jobs, kJobs, header);
  } else {
    DecodeNwaBlocks8(jobs, kJobs, header);
  }
  for (int j = 0; j < kJobs; ++j) {
    const int32_t count = counts[j];
    const size_t jobRoom = (static_cast<size_t>(count > 0 ? count : 0) + kRunOverhang) * width;
    std::unique_ptr<uint8_t[]> alone(new uint8_t[jobRoom]);
    const size_t used = wide ? DecodeNwaBlock16(alone.get(), block.get(), available, header, count)
                             : DecodeNwaBlock8(alone.get(), block.get(), available, header, count);
    if (used != jobs[j].used ||
        (count > 0 &&
         std::memcmp(alone.get(), outs[j].get(), static_cast<size_t>(count) * width) != 0)) {
      quenby::fuzz::Finding("blocks decoded side by side differ from the block decoded alone");
    }
  }
  return 0;
}
