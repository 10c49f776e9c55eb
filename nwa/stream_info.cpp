/*
 * Describes a stream without decoding it: the header is read and checked first, then either the
 * stored data size is compared with the input size or the offset table is walked. Findings about
 * the stream gather as text in the caller's info, while a returned Failure is kept for a header
 * that could not be read. The input is read strictly forward, so the table check must directly
 * follow the header read.
 */
#include "nwa/stream_info.h"

#include <algorithm>
#include <string>

#include "nwa/bytes.h"
#include "nwa/read_header.h"
#include "nwa/stream_plan.h"
#include "platform/file.h"

namespace quenby {

namespace {

std::string Num(int64_t v) { return std::to_string(v); }

// The offset table is read in pieces of this many entries, so that what is read is bounded by
// what the file holds, not by the header's block count.
constexpr int64_t kTablePiece = 16384;

void CheckTable(File& input, const NwaHeader& header, int64_t fileSize, NwaStreamInfo& info) {
  std::vector<std::string>& problems = info.layoutProblems;
  const int64_t blocks = header.blockCount;
  // 120 blocks put the table's end at 44 + 480 = 524, which the first offset must equal.
  const int64_t tableEnd = kNwaHeaderSize + 4 * blocks;
  // The sample counts: every block but the last has blockSamples, the last lastBlockSamples.
  if (blocks > 0) {
    // Three blocks of 100 samples with a last one of 40 hold 100 * 2 + 40 = 240. The product is
    // taken in 64 bits, as two 32-bit fields can overflow 32.
    const int64_t total = int64_t{header.blockSamples} * (blocks - 1) + header.lastBlockSamples;
    if (total != header.sampleCount) {
      problems.push_back("the blocks hold " + Num(total) + " samples, the header says " +
                         Num(header.sampleCount));
    }
  }
  if (fileSize >= 0 && tableEnd > fileSize) {
    problems.push_back("the offset table of " + Num(blocks) + " blocks ends at byte " +
                       Num(tableEnd) + ", past the end of the file");
    // Leaves tableRead false and skips the stream size checks, which need the last offset.
    return;
  }
  std::vector<uint8_t> piece;
  int64_t previous = 0;
  bool orderTold = false, insideTold = false;
  for (int64_t first = 0; first < blocks; first += kTablePiece) {
    const int64_t n = std::min(kTablePiece, blocks - first);
    piece.resize(static_cast<size_t>(4 * n));
    if (!input.ReadExact(piece.data(), piece.size())) {
      problems.push_back("the offset table of " + Num(blocks) + " blocks is cut short");
      return;
    }
    for (int64_t j = 0; j < n; ++j) {
      const int64_t i = first + j;
      const int64_t offset = LoadI32(piece.data() + 4 * j);
      if (i == 0 && offset != tableEnd) {
        problems.push_back("first offset is " + Num(offset) + ", " + Num(tableEnd) +
                           " expected (just behind the table)");
      }
      // Only the first break in the order is told, so a garbled table doesn't add a line per
      // block. Messages count blocks from 1, the loop from 0.
      if (i > 0 && offset <= previous && !orderTold) {
        problems.push_back("offset of block " + Num(i + 1) + " (" + Num(offset) +
                           ") is not above block " + Num(i) + "'s (" + Num(previous) + ")");
        orderTold = true;
      }
      if (fileSize >= 0 && offset > fileSize && !insideTold) {
        problems.push_back("block " + Num(i + 1) + " starts at byte " + Num(offset) +
                           ", past the end of the file");
        insideTold = true;
      }
      previous = offset;
    }
  }
  info.tableRead = true;
  const int64_t streamSize = header.streamSize;
  // `previous` now holds the last block's offset; an equal stream size passes as an empty last
  // block.
  if (blocks > 0 && streamSize < previous) {
    problems.push_back("the last block ends at byte " + Num(streamSize) +
                       " (the stream size), before it starts at byte " + Num(previous));
  }
  if (fileSize >= 0 && streamSize > fileSize) {
    problems.push_back("the last block ends at byte " + Num(streamSize) +
                       ", past the end of the file");
  } else if (fileSize >= 0 && streamSize != fileSize) {
    problems.push_back("the stream size is " + Num(streamSize) + " bytes, the file " +
                       Num(fileSize));
  }
}

}  // namespace

Failure DescribeNwaStream(File& input, int64_t inputSize, NwaStreamInfo& info) {
  info = NwaStreamInfo{};
  info.fileSize = inputSize;
  if (Failure f = ReadNwaHeader(input, inputSize, info.header)) return f;
  const NwaHeader& header = info.header;
  info.headerProblem = CheckConvertibleHeader(header);
  // Success, because a refused header is itself part of the description.
  if (info.headerProblem) return {};
  if (header.compressionLevel == -1) {
    if (inputSize >= 0 && kNwaHeaderSize + int64_t{header.dataSize} > inputSize) {
      info.layoutProblems.push_back("the stored PCM needs " + Num(header.dataSize) +
                                    " bytes, the file has " +
                                    Num(std::max<int64_t>(inputSize - kNwaHeaderSize, 0)));
    }
    return {};
  }
  // The plan refuses the header fields that would make the conversion fail before its first
  // block (a negative block count, buffers beyond what the file can justify).
  StreamPlan plan;
  if (Failure f = plan.Make(header, inputSize)) {
    info.layoutProblems.push_back(f.detail);
    // After other refusals the table is still checked: Make is not given the input, so the
    // position remains just behind the header.
    if (header.blockCount < 0 || f.kind == FailureKind::kOffsetTable) return {};
  }
  CheckTable(input, header, inputSize, info);
  return {};
}

// Integer division drops an incomplete last frame: 7 samples in 2 channels give 3.
int64_t FramesOf(const NwaHeader& header) {
  if (header.channels <= 0 || header.sampleCount <= 0) return 0;
  return header.sampleCount / header.channels;
}

// 88200 samples in 2 channels at 44100 Hz give 44100 frames, so 1.0 second.
double DurationOf(const NwaHeader& header) {
  if (header.sampleRate == 0) return 0;
  return static_cast<double>(FramesOf(header)) / static_cast<double>(header.sampleRate);
}

}  // namespace quenby
