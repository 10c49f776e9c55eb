#pragma once
// The plan of a compressed stream's block loop: every limit that decides how the blocks are read
// and decoded, worked out once from the header, the file's size and the offset table, and the
// checks of each block against them. The plain loop (nwa/convert.cpp) and the threaded one
// (nwa/parallel_blocks.cpp) both take their blocks from here, so they refuse the same blocks for
// the same reasons.
//
// Block numbers in the reasons count from 1 ("block 12 of 40"); indexes in the code from 0.

#include <cstddef>
#include <cstdint>

#include "nwa/byte_buffer.h"
#include "nwa/nwa_header.h"
#include "platform/failure.h"

namespace quenby {

class ByteSource;
class File;

// What stands against a block, found before any of its bytes are read.
enum class BlockCheck : uint8_t {
  kOk,
  kNegativeLength,  // the table (or the stream size, for the last block) gives a length below 0
  kTooLong,         // longer than any block of blockSamples samples can be
  kPastTheEnd,      // longer than the file has behind the table
  kTooManySamples,  // more samples than the out-region holds
  kTooManyInTotal,  // the blocks so far claim more samples than the file can code
};

struct BlockPlan {
  int64_t length = 0;   // bytes to read into the in-region
  int32_t samples = 0;  // samples to decode and write; 0 for a count of 0 or less
  BlockCheck check = BlockCheck::kOk;
};

class StreamPlan {
 public:
  // Checks the header fields that shape the loop and works out the buffers' sizes from them and
  // the file's size (`inputSize`, -1 when unknown), before anything is read or allocated.
  Failure Make(const NwaHeader& header, int64_t inputSize);
  // Reads the offset table with one read; the input is positioned just behind the header.
  Failure ReadTable(File& input);
  // The same from a source, at the table's place behind the header.
  Failure ReadTable(ByteSource& input);

  // Block i, its length from the table and its sample count, checked against the limits.
  // `samplesBefore` is the sum of the positive sample counts of the blocks before it.
  BlockPlan Block(int64_t i, int64_t samplesBefore) const;
  // The reason for a block whose check is not kOk; `inputAt` is where it would be read from.
  Failure BlockFailure(int64_t i, const BlockPlan& block, int64_t inputAt) const;
  // The reason for a failed read of block i (`error` as File::LastError gives it).
  Failure ReadFailure(int64_t i, int64_t length, int64_t inputAt, int error) const;
  // The reason for a failed write of the samples of blocks [first, end).
  Failure WriteFailure(int64_t first, int64_t end, int error) const;
  // Buffers beyond what the loop may take (`what` names them), or that cannot be allocated.
  Failure TooLarge(const char* what, uint64_t bytes) const;

  const NwaHeader& Header() const { return m_header; }
  int64_t BlockCount() const { return m_blockCount; }
  int64_t Width() const { return m_width; }  // bytes per sample, 1 or 2
  // Longest block that can be read: no block of blockSamples samples is longer, and none can
  // be longer than what the file has behind the table.
  int64_t InRegion() const { return m_inRegion; }
  int64_t InBytes() const { return m_inBytes; }    // the in-region with its zero padding
  int64_t OutBytes() const { return m_outBytes; }  // one block's samples, a run's overhang included
  int64_t MaxOutSamples() const { return m_maxOutSamples; }
  // Bytes the block loop's buffers may still take beyond the table, the in- and the out-region.
  int64_t SpareBudget() const { return m_budget - (m_tableBytes + m_inBytes + m_outBytes); }
  int64_t InputStart() const { return kNwaHeaderSize + m_tableBytes; }  // where block 0 begins

 private:
  Failure TableReadFailure(int error) const;

  NwaHeader m_header;
  int64_t m_inputSize = -1;
  int64_t m_blockCount = 0;
  int64_t m_tableBytes = 0;
  int64_t m_width = 0;
  int64_t m_nominalIn = 0;  // longest block length the stream may have
  int64_t m_inRegion = 0;
  int64_t m_inBytes = 0;
  int64_t m_outBytes = 0;
  int64_t m_maxOutSamples = 0;
  int64_t m_maxTotalSamples = 0;  // -1: no bound (the file's size is unknown)
  int64_t m_budget = 0;
  ByteBuffer m_table;
};

// The conversion's own test of a header before the output exists: the format's check, and the
// sample widths the converter takes (8 or 16 bits for a compressed stream, a stored size that
// is not negative).
Failure CheckConvertibleHeader(const NwaHeader& header);

}  // namespace quenby
