#include "nwa/stream_plan.h"

#include <algorithm>
#include <limits>
#include <string>

#include "nwa/block_decoder.h"
#include "nwa/byte_source.h"
#include "nwa/bytes.h"
#include "platform/file.h"

namespace quenby {

namespace {

// Zero bytes behind the in-region's last byte that any block can be read into. The decoder
// already reads bits beyond `available` as zeros; the padding keeps the region non-empty.
constexpr int64_t kInRegionPadding = 8;

// Whatever the header says, the work buffers of one stream never grow beyond this many bytes
// per byte of input (plus a fixed allowance). Real streams need a small fraction of it: a block
// can shrink at most about 290-fold (a 14-bit run code for 256 16-bit samples), and the in-region
// never holds more than the file. Without a file size only the fixed allowance applies.
constexpr int64_t kWorkBytesPerInputByte = 64;
constexpr int64_t kWorkAllowance = int64_t{16} << 20;
// More samples than a stream of this many bytes can code at the format's best ratio.
constexpr int64_t kMaxSamplesPerInputByte = 256;
// Sizes are worked out for files of at most this many bytes, which keeps every product and sum
// below 2^47, far from overflowing 64 bits; larger files get the bounds of this size.
constexpr int64_t kLargestCountedFile = int64_t{1} << 40;

// A 32-bit difference that wraps, as the offsets and the stream size are 32-bit fields.
int32_t WrappingDifference(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

bool IsCompressedWidth(int16_t bitsPerSample) { return bitsPerSample == 8 || bitsPerSample == 16; }

std::string Num(int64_t v) { return std::to_string(v); }

Failure HeaderField(const char* field, int64_t value, const char* rule) {
  return MakeFailure(FailureKind::kHeader, "",
                     std::string(field) + " is " + Num(value) + " (" + rule + ")");
}

}  // namespace

Failure CheckConvertibleHeader(const NwaHeader& header) {
  if (Failure f = NwaHeaderFailure(header)) return f;
  // Compressed samples are 8 or 16 bits wide (other widths would be decoded as 16-bit samples
  // that do not match the WAV header), and stored PCM of a negative size has nothing to copy.
  if (header.compressionLevel >= 0 && !IsCompressedWidth(header.bitsPerSample)) {
    return HeaderField("bits per sample", header.bitsPerSample, "a compressed stream has 8 or 16");
  }
  if (header.compressionLevel < 0 && header.dataSize < 0) {
    return HeaderField("data size", header.dataSize, "must not be negative");
  }
  return {};
}

Failure StreamPlan::Make(const NwaHeader& header, int64_t inputSize) {
  m_header = header;
  m_inputSize = inputSize;
  if (Failure f = CheckConvertibleHeader(header)) return f;
  if (header.compressionLevel < 0) {
    return MakeFailure(FailureKind::kHeader, "",
                       "compression level -1 is stored PCM, which has no blocks");
  }
  if (header.blockCount < 0) {
    return HeaderField("block count", header.blockCount, "must not be negative");
  }
  if (header.blockSamples < 0) {
    return HeaderField("block samples", header.blockSamples, "must not be negative");
  }
  m_blockCount = header.blockCount;
  m_tableBytes = m_blockCount * 4;
  const bool sizeKnown = inputSize >= 0;
  const int64_t counted = std::min(inputSize, kLargestCountedFile);
  // Bytes the file holds behind the header and behind the offset table. A table the file cannot
  // hold fails as its read would, but before anything is sized by blockCount.
  const int64_t behindHeader = sizeKnown ? std::max<int64_t>(inputSize - kNwaHeaderSize, 0) : 0;
  if (sizeKnown && m_tableBytes > behindHeader) {
    return MakeFailure(FailureKind::kOffsetTable, "",
                       "offset table of " + Num(m_blockCount) + " blocks needs " +
                           Num(m_tableBytes) + " bytes, the file has " + Num(behindHeader) +
                           " behind the header");
  }
  const int64_t behindTable = behindHeader - m_tableBytes;
  m_budget = (sizeKnown ? counted * kWorkBytesPerInputByte : 0) + kWorkAllowance;
  // A table of 2^31 entries is 8 GiB, which a file can hold but a 32-bit size_t cannot.
  if (m_tableBytes > m_budget ||
      static_cast<uint64_t>(m_tableBytes) > std::numeric_limits<size_t>::max()) {
    return TooLarge("the offset table", static_cast<uint64_t>(m_tableBytes));
  }

  m_width = header.bitsPerSample / 8;
  const int64_t blockSamples = header.blockSamples;
  // A block is at most bitsPerSample * blockSamples bytes long: 14 code bits per sample at most,
  // plus the initial values, stays well inside. Longer lengths come only from damaged offsets.
  m_nominalIn = header.bitsPerSample * blockSamples;
  // No block can be read longer than what the file has behind the table, so the in-region need
  // not be larger; the bytes no block reached read as zeros either way.
  m_inRegion = sizeKnown ? std::min(m_nominalIn, behindTable) : m_nominalIn;
  // The out-region holds at most 8 * blockSamples samples of a block; a last block that claims
  // more is refused when it comes, so it must not size the buffer. Every call may overrun by a
  // whole run.
  m_maxOutSamples = 8 * blockSamples;
  const int64_t lastSamples = std::clamp<int64_t>(header.lastBlockSamples, 0, m_maxOutSamples);
  // No code takes fewer than 14 bits for 256 samples, so a well-formed stream never yields more
  // than about 150 samples per byte of file. Empty or short blocks that claim millions of samples
  // decode from zero bits; unchecked, a few hundred bytes would write gigabytes. A block that
  // would pass this total fails before it is decoded, so the out-region need not be larger.
  m_maxTotalSamples = sizeKnown ? kMaxSamplesPerInputByte * counted : -1;
  int64_t outSamples = std::max(blockSamples, lastSamples);
  if (m_maxTotalSamples >= 0) outSamples = std::min(outSamples, m_maxTotalSamples);
  m_outBytes = (outSamples + kRunOverhang) * m_width;
  m_inBytes = m_inRegion + kInRegionPadding;
  // A stream without blocks needs neither region, whatever its header says about them.
  if (m_blockCount == 0) return {};
  const int64_t buffers = m_tableBytes + m_inBytes + m_outBytes;
  if (buffers > m_budget) return TooLarge("the block buffers", static_cast<uint64_t>(buffers));
  // A 32-bit size_t cannot even express every budget a large file allows.
  if (static_cast<uint64_t>(m_inBytes + m_outBytes) > std::numeric_limits<size_t>::max()) {
    return TooLarge("the block buffers", static_cast<uint64_t>(m_inBytes + m_outBytes));
  }
  return {};
}

Failure StreamPlan::ReadTable(File& input) {
  if (!m_table.Resize(static_cast<size_t>(m_tableBytes))) {
    return TooLarge("the offset table", static_cast<uint64_t>(m_tableBytes));
  }
  if (input.ReadExact(m_table.Data(), m_table.Size())) return {};
  return TableReadFailure(input.LastError());
}

Failure StreamPlan::ReadTable(ByteSource& input) {
  if (!m_table.Resize(static_cast<size_t>(m_tableBytes))) {
    return TooLarge("the offset table", static_cast<uint64_t>(m_tableBytes));
  }
  if (input.ReadAt(kNwaHeaderSize, m_table.Data(), m_table.Size())) return {};
  return TableReadFailure(input.LastError());
}

Failure StreamPlan::TableReadFailure(int error) const {
  if (error != kEndOfFile) {
    return MakeFailure(FailureKind::kInputUnreadable, "", "cannot read the offset table", error);
  }
  // Only a file that shrank since its size was taken, or one of unknown size, gets here.
  return MakeFailure(FailureKind::kOffsetTable, "",
                     "offset table of " + Num(m_blockCount) + " blocks needs " + Num(m_tableBytes) +
                         " bytes, the file ends before them");
}

BlockPlan StreamPlan::Block(int64_t i, int64_t samplesBefore) const {
  BlockPlan block;
  const bool last = i + 1 == m_blockCount;
  const int32_t offset = LoadI32(m_table.Data() + i * 4);
  const int32_t end = last ? m_header.streamSize : LoadI32(m_table.Data() + (i + 1) * 4);
  block.length = WrappingDifference(end, offset);
  const int32_t n = last ? m_header.lastBlockSamples : m_header.blockSamples;
  block.samples = n > 0 ? n : 0;
  if (block.length < 0) {
    block.check = BlockCheck::kNegativeLength;
  } else if (block.length > m_nominalIn) {
    block.check = BlockCheck::kTooLong;
  } else if (block.length > m_inRegion) {
    // Longer than the rest of the file: its read would come up short, so it fails the same way
    // without reading.
    block.check = BlockCheck::kPastTheEnd;
  } else if (n > m_maxOutSamples) {
    block.check = BlockCheck::kTooManySamples;
  } else if (m_maxTotalSamples >= 0 && samplesBefore + block.samples > m_maxTotalSamples) {
    block.check = BlockCheck::kTooManyInTotal;
  }
  return block;
}

Failure StreamPlan::BlockFailure(int64_t i, const BlockPlan& block, int64_t inputAt) const {
  const std::string which = "block " + Num(i + 1) + " of " + Num(m_blockCount);
  const bool last = i + 1 == m_blockCount;
  // The length of the last block comes from the stream size, of every other from the table.
  const char* source = last ? "the stream size" : "the offset table";
  switch (block.check) {
    case BlockCheck::kOk: return {};
    case BlockCheck::kNegativeLength:
      return MakeFailure(FailureKind::kOffsetTable, "",
                         which + ": " + source + " gives it a negative length (" +
                             Num(block.length) + " bytes)");
    case BlockCheck::kTooLong:
      return MakeFailure(FailureKind::kOffsetTable, "",
                         which + ": " + source + " gives it " + Num(block.length) +
                             " bytes, more than a block of " + Num(m_header.blockSamples) +
                             " samples can take (" + Num(m_nominalIn) + ")");
    case BlockCheck::kPastTheEnd: return ReadFailure(i, block.length, inputAt, kEndOfFile);
    case BlockCheck::kTooManySamples:
      return MakeFailure(FailureKind::kBlock, "",
                         which + " claims " +
                             Num(last ? m_header.lastBlockSamples : m_header.blockSamples) +
                             " samples, more than 8 x block samples (" + Num(m_maxOutSamples) +
                             ")");
    case BlockCheck::kTooManyInTotal:
      return MakeFailure(FailureKind::kBlock, "",
                         which + " brings the stream to more samples than a file of " +
                             Num(m_inputSize) + " bytes can code (" + Num(m_maxTotalSamples) + ")");
  }
  return {};
}

Failure StreamPlan::ReadFailure(int64_t i, int64_t length, int64_t inputAt, int error) const {
  const std::string which = "block " + Num(i + 1) + " of " + Num(m_blockCount);
  if (error != kEndOfFile) {
    return MakeFailure(FailureKind::kInputUnreadable, "", "cannot read " + which, error);
  }
  if (m_inputSize < 0) {
    return MakeFailure(FailureKind::kBlock, "",
                       which + " is cut short: " + Num(length) +
                           " bytes expected, the file ends first");
  }
  // A file cut off inside the blocks: the table (or the stream size) names an end the file does
  // not reach. Otherwise the offsets lie, and only the block's own length is known.
  const bool last = i + 1 == m_blockCount;
  const int32_t end = last ? m_header.streamSize : LoadI32(m_table.Data() + (i + 1) * 4);
  if (end > m_inputSize) {
    return MakeFailure(FailureKind::kBlock, "",
                       which + ": " + (last ? "stream size" : "offset table") +
                           " points past the end of the file (" +
                           (last ? "stream size " : "offset ") + Num(end) + ", file " +
                           Num(m_inputSize) + " bytes)");
  }
  const int64_t left = std::clamp<int64_t>(m_inputSize - inputAt, 0, length);
  return MakeFailure(FailureKind::kBlock, "",
                     which + " is cut short: " + Num(length) + " bytes expected, " + Num(left) +
                         " left in the file");
}

Failure StreamPlan::WriteFailure(int64_t first, int64_t end, int error) const {
  const std::string blocks =
      end - first <= 1 ? "block " + Num(first + 1) : "blocks " + Num(first + 1) + " to " + Num(end);
  return MakeFailure(FailureKind::kOutputWrite, "",
                     "cannot write the samples of " + blocks + " of " + Num(m_blockCount), error);
}

Failure StreamPlan::TooLarge(const char* what, uint64_t bytes) const {
  std::string detail = std::string(what) + " would take " + std::to_string(bytes) + " bytes";
  if (bytes <= static_cast<uint64_t>(m_budget)) {
    detail += ", which cannot be allocated";
  } else if (m_inputSize >= 0) {
    detail +=
        ", more than the " + Num(m_budget) + " a file of " + Num(m_inputSize) + " bytes may use";
  } else {
    detail += ", more than the " + Num(m_budget) + " a file of unknown size may use";
  }
  return MakeFailure(FailureKind::kTooLarge, "", detail);
}

}  // namespace quenby
