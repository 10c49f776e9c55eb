#pragma once
// An NWA stream's samples handed out on demand, a few thousand at a time, for players and
// libraries: the blocks are taken from the stream plan (nwa/stream_plan.h) one at a time and
// decoded by the same block decoders, against an in-region kept exactly as the conversion's
// plain loop keeps it, so every sample and every failure is the conversion's. Memory is the
// offset table and one block's regions, whatever the stream's length.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "nwa/nwa_header.h"
#include "nwa/stream_plan.h"
#include "platform/failure.h"

namespace quenby {

class ByteSource;

// What a seek did: the block that holds the sample, and the block the decoder started from to
// reproduce it exactly (the same block, unless that block's codes run on into bytes that earlier
// blocks left in the in-region; then every block from the first is decoded again).
struct StreamSeek {
  int64_t sample = 0;        // where the next read begins, every channel's counted
  int64_t block = -1;        // the block holding it; -1 for stored PCM and the stream's end
  int64_t decodedFrom = -1;  // the first block decoded for it; -1 when nothing was decoded
};

class NwaStreamReader {
 public:
  NwaStreamReader();
  ~NwaStreamReader();
  NwaStreamReader(const NwaStreamReader&) = delete;
  NwaStreamReader& operator=(const NwaStreamReader&) = delete;

  // Reads the header (and a compressed stream's offset table) and sizes the buffers, with the
  // conversion's checks. The source must outlive the reader. Failures leave the path empty.
  Failure Open(ByteSource& source);
  const NwaHeader& Header() const { return m_header; }
  int64_t Width() const { return m_width; }  // bytes per sample
  int64_t BlockCount() const { return m_plan.BlockCount(); }

  // Copies up to `bytes` bytes of samples into `out` (little-endian 16-bit or unsigned 8-bit, as
  // in a WAV file), decoding blocks as they are needed; `got` is what was copied, 0 at the end.
  // A block that fails gives first every sample before it, then its failure on every later call.
  Failure Read(uint8_t* out, size_t bytes, size_t& got);
  // The same samples as Read, many blocks at a time: each batch of blocks is read with one read
  // and decoded several blocks side by side on up to `threads` threads, each block on its own
  // bytes; a block whose codes run on into bytes of earlier blocks is decoded again in order
  // against the plain loop's in-region, so the samples and failures are exactly Read's. For
  // reading a whole stream at once; memory grows by one batch, not by the stream's length.
  Failure ReadMany(uint8_t* out, size_t bytes, size_t& got, int threads);
  // Moves to sample `sample` (every channel's counted; beyond the end: the end). A block before
  // it that fails fails the seek with the reason a read would have met, and the position is then
  // where that read would have stopped.
  Failure Seek(int64_t sample, StreamSeek& what);
  // Samples handed out (or skipped by a seek) so far.
  int64_t Position() const { return m_position; }
  // Bytes of buffers held: the table and one block's in- and out-regions.
  int64_t BufferBytes() const;

 private:
  Failure DecodeNext();
  // Puts block bytes into the in-region as the plain loop's read does.
  void TakeIntoInRegion(const uint8_t* block, int64_t length);
  void Restart();

  ByteSource* m_source = nullptr;
  NwaHeader m_header;
  StreamPlan m_plan;
  int64_t m_inputSize = -1;
  int64_t m_width = 0;
  bool m_stored = false;
  std::unique_ptr<uint8_t[]> m_in;
  std::unique_ptr<uint8_t[]> m_out;
  size_t m_zeroed = 0;
  int64_t m_next = 0;           // the next block to decode
  int64_t m_samplesBefore = 0;  // positive sample counts of the blocks before m_next
  int64_t m_inputAt = 0;        // where block m_next begins
  size_t m_outSize = 0;         // decoded bytes in m_out
  size_t m_outAt = 0;           // of them handed out
  size_t m_lastUsed = 0;        // what the decoder said the last block depended on
  int64_t m_lastLength = 0;
  int64_t m_position = 0;
  Failure m_failure;  // sticky once a block failed
};

}  // namespace quenby
