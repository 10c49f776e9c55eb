#pragma once
// What an NWA stream's header and offset table say about it, for a description of the file:
// the header's fields, the numbers that follow from them, and whether the table describes the
// stream the way a well-made file does. The conversion itself relies on none of these checks
// (it takes the blocks back to back behind the table whatever the offsets say); a stream that
// fails them may still convert.

#include <cstdint>
#include <string>
#include <vector>

#include "nwa/nwa_header.h"
#include "platform/failure.h"

namespace quenby {

class File;

struct NwaStreamInfo {
  NwaHeader header;
  int64_t fileSize = -1;  // -1: unknown (a pipe)
  // The header as the conversion checks it; the layout checks below are made only when it
  // passes.
  Failure headerProblem;
  // How the stream lies in the file, each departure from a well-made file in words ("first
  // offset is 100, 524 expected"): for a compressed stream the offset table (offsets increasing,
  // the first just behind the table, the last block within the file, the stream size the file's
  // size) and whether the blocks' sample counts add up to the header's; for stored PCM whether
  // the data lies within the file. Empty: sane. Checks that need the file's size are skipped
  // when it is unknown.
  std::vector<std::string> layoutProblems;
  bool tableRead = false;  // the offset table was read whole (compressed streams only)
};

// Reads the header (and a compressed stream's offset table) from the input's current position.
// A failure (kHeader for a file shorter than the header, kInputUnreadable) means nothing could
// be described; a header that fails its check is described all the same, with headerProblem
// set. `inputSize` bounds what is read: a table longer than the file is not read at all.
Failure DescribeNwaStream(File& input, int64_t inputSize, NwaStreamInfo& info);

// Samples per channel and the duration in seconds; 0 when the header's numbers give none.
int64_t FramesOf(const NwaHeader& header);
double DurationOf(const NwaHeader& header);

}  // namespace quenby
