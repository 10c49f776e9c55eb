#include "nwa/stream_plan.h"

#include <algorithm>
#include <limits>
#include <string>

#include "nwa/block_decoder.h"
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
  header_ = header;
  inputSize_ = inputSize;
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
  blockCount_ = header.blockCount;
  tableBytes_ = blockCount_ * 4;
  const bool sizeKnown = inputSize >= 0;
  const int64_t counted = std::min(inputSize, kLargestCountedFile);
  // Bytes the file holds behind the header and behind the offset table. A table the file cannot
  // hold fails as its read would, but before anything is sized by blockCount.
  const int64_t behindHeader = sizeKnown ? std::max<int64_t>(inputSize - kNwaHeaderSize, 0) : 0;
  if (sizeKnown && tableBytes_ > behindHeader) {
    return MakeFailure(FailureKind::kOffsetTable, "",
                       "offset table of " + Num(blockCount_) + " blocks needs " + Num(tableBytes_) +
                           " bytes, the file has " + Num(behindHeader) + " behind the header");
  }
  const int64_t behindTable = behindHeader - tableBytes_;
  budget_ = (sizeKnown ? counted * kWorkBytesPerInputByte : 0) + kWorkAllowance;
  // A table of 2^31 entries is 8 GiB, which a file can hold but a 32-bit size_t cannot.
  if (tableBytes_ > budget_ ||
      static_cast<uint64_t>(tableBytes_) > std::numeric_limits<size_t>::max()) {
    return TooLarge("the offset table", static_cast<uint64_t>(tableBytes_));
  }

  width_ = header.bitsPerSample / 8;
  const int64_t blockSamples = header.blockSamples;
  // A block is at most bitsPerSample * blockSamples bytes long: 14 code bits per sample at most,
  // plus the initial values, stays well inside. Longer lengths come only from damaged offsets.
  nominalIn_ = header.bitsPerSample * blockSamples;
  // No block can be read longer than what the file has behind the table, so the in-region need
  // not be larger; the bytes no block reached read as zeros either way.
  inRegion_ = sizeKnown ? std::min(nominalIn_, behindTable) : nominalIn_;
  // The out-region holds at most 8 * blockSamples samples of a block; a last block that claims
  // more is refused when it comes, so it must not size the buffer. Every call may overrun by a
  // whole run.
  maxOutSamples_ = 8 * blockSamples;
  const int64_t lastSamples = std::clamp<int64_t>(header.lastBlockSamples, 0, maxOutSamples_);
  // No code takes fewer than 14 bits for 256 samples, so a well-formed stream never yields more
  // than about 150 samples per byte of file. Empty or short blocks that claim millions of samples
  // decode from zero bits; unchecked, a few hundred bytes would write gigabytes. A block that
  // would pass this total fails before it is decoded, so the out-region need not be larger.
  maxTotalSamples_ = sizeKnown ? kMaxSamplesPerInputByte * counted : -1;
  int64_t outSamples = std::max(blockSamples, lastSamples);
  if (maxTotalSamples_ >= 0) outSamples = std::min(outSamples, maxTotalSamples_);
  outBytes_ = (outSamples + kRunOverhang) * width_;
  inBytes_ = inRegion_ + kInRegionPadding;
  // A stream without blocks needs neither region, whatever its header says about them.
  if (blockCount_ == 0) return {};
  const int64_t buffers = tableBytes_ + inBytes_ + outBytes_;
  if (buffers > budget_) return TooLarge("the block buffers", static_cast<uint64_t>(buffers));
  // A 32-bit size_t cannot even express every budget a large file allows.
  if (static_cast<uint64_t>(inBytes_ + outBytes_) > std::numeric_limits<size_t>::max()) {
    return TooLarge("the block buffers", static_cast<uint64_t>(inBytes_ + outBytes_));
  }
  return {};
}

Failure StreamPlan::ReadTable(File& input) {
  if (!table_.Resize(static_cast<size_t>(tableBytes_))) {
    return TooLarge("the offset table", static_cast<uint64_t>(tableBytes_));
  }
  if (input.ReadExact(table_.Data(), table_.Size())) return {};
  if (input.LastError() != kEndOfFile) {
    return MakeFailure(FailureKind::kInputUnreadable, "", "cannot read the offset table",
                       input.LastError());
  }
  // Only a file that shrank since its size was taken, or one of unknown size, gets here.
  return MakeFailure(FailureKind::kOffsetTable, "",
                     "offset table of " + Num(blockCount_) + " blocks needs " + Num(tableBytes_) +
                         " bytes, the file ends before them");
}

BlockPlan StreamPlan::Block(int64_t i, int64_t samplesBefore) const {
  BlockPlan block;
  const bool last = i + 1 == blockCount_;
  const int32_t offset = LoadI32(table_.Data() + i * 4);
  const int32_t end = last ? header_.streamSize : LoadI32(table_.Data() + (i + 1) * 4);
  block.length = WrappingDifference(end, offset);
  const int32_t n = last ? header_.lastBlockSamples : header_.blockSamples;
  block.samples = n > 0 ? n : 0;
  if (block.length < 0) {
    block.check = BlockCheck::kNegativeLength;
  } else if (block.length > nominalIn_) {
    block.check = BlockCheck::kTooLong;
  } else if (block.length > inRegion_) {
    // Longer than the rest of the file: its read would come up short, so it fails the same way
    // without reading.
    block.check = BlockCheck::kPastTheEnd;
  } else if (n > maxOutSamples_) {
    block.check = BlockCheck::kTooManySamples;
  } else if (maxTotalSamples_ >= 0 && samplesBefore + block.samples > maxTotalSamples_) {
    block.check = BlockCheck::kTooManyInTotal;
  }
  return block;
}

Failure StreamPlan::BlockFailure(int64_t i, const BlockPlan& block, int64_t inputAt) const {
  const std::string which = "block " + Num(i + 1) + " of " + Num(blockCount_);
  const bool last = i + 1 == blockCount_;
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
                             " bytes, more than a block of " + Num(header_.blockSamples) +
                             " samples can take (" + Num(nominalIn_) + ")");
    case BlockCheck::kPastTheEnd: return ReadFailure(i, block.length, inputAt, kEndOfFile);
    case BlockCheck::kTooManySamples:
      return MakeFailure(FailureKind::kBlock, "",
                         which + " claims " +
                             Num(last ? header_.lastBlockSamples : header_.blockSamples) +
                             " samples, more than 8 x block samples (" + Num(maxOutSamples_) + ")");
    case BlockCheck::kTooManyInTotal:
      return MakeFailure(FailureKind::kBlock, "",
                         which + " brings the stream to more samples than a file of " +
                             Num(inputSize_) + " bytes can code (" + Num(maxTotalSamples_) + ")");
  }
  return {};
}

Failure StreamPlan::ReadFailure(int64_t i, int64_t length, int64_t inputAt, int error) const {
  const std::string which = "block " + Num(i + 1) + " of " + Num(blockCount_);
  if (error != kEndOfFile) {
    return MakeFailure(FailureKind::kInputUnreadable, "", "cannot read " + which, error);
  }
  if (inputSize_ < 0) {
    return MakeFailure(FailureKind::kBlock, "",
                       which + " is cut short: " + Num(length) +
                           " bytes expected, the file ends first");
  }
  // A file cut off inside the blocks: the table (or the stream size) names an end the file does
  // not reach. Otherwise the offsets lie, and only the block's own length is known.
  const bool last = i + 1 == blockCount_;
  const int32_t end = last ? header_.streamSize : LoadI32(table_.Data() + (i + 1) * 4);
  if (end > inputSize_) {
    return MakeFailure(FailureKind::kBlock, "",
                       which + ": " + (last ? "stream size" : "offset table") +
                           " points past the end of the file (" +
                           (last ? "stream size " : "offset ") + Num(end) + ", file " +
                           Num(inputSize_) + " bytes)");
  }
  const int64_t left = std::clamp<int64_t>(inputSize_ - inputAt, 0, length);
  return MakeFailure(FailureKind::kBlock, "",
                     which + " is cut short: " + Num(length) + " bytes expected, " + Num(left) +
                         " left in the file");
}

Failure StreamPlan::WriteFailure(int64_t first, int64_t end, int error) const {
  const std::string blocks =
      end - first <= 1 ? "block " + Num(first + 1) : "blocks " + Num(first + 1) + " to " + Num(end);
  return MakeFailure(FailureKind::kOutputWrite, "",
                     "cannot write the samples of " + blocks + " of " + Num(blockCount_), error);
}

Failure StreamPlan::TooLarge(const char* what, uint64_t bytes) const {
  std::string detail = std::string(what) + " would take " + std::to_string(bytes) + " bytes";
  if (bytes <= static_cast<uint64_t>(budget_)) {
    detail += ", which cannot be allocated";
  } else if (inputSize_ >= 0) {
    detail +=
        ", more than the " + Num(budget_) + " a file of " + Num(inputSize_) + " bytes may use";
  } else {
    detail += ", more than the " + Num(budget_) + " a file of unknown size may use";
  }
  return MakeFailure(FailureKind::kTooLarge, "", detail);
}

}  // namespace quenby
