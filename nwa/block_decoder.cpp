// NWA block decoders: the entry points, which look the stream up in the loop table
// (block_decoder_loops.h) and hand its blocks to the loops it names, one block alone or four
// side by side. The loops live in files of their own: block_decoder_single.cpp (one block),
// block_lanes_general.cpp, block_lanes_group8.cpp and block_lanes_8bit.cpp (side by side).

#include "nwa/block_decoder.h"

#include <cstddef>
#include <cstdint>

#include "nwa/block_decoder_bits.h"
#include "nwa/block_decoder_loops.h"
#include "nwa/block_lanes.h"

namespace quenby {
inline namespace QUENBY_DECODER_BUILD {
namespace {

using namespace block_decoder;

// Other values never get past the header check; refusing them here keeps the kind of stream,
// and with it every loop and table, in range whatever the caller passes.
bool Decodable(const NwaHeader& header) {
  return (header.channels == 1 || header.channels == 2) && header.compressionLevel >= 0 &&
         header.compressionLevel <= 5;
}

StreamKind KindOf(int sampleBytes, const NwaHeader& header) {
  return StreamKind{sampleBytes, header.channels == 2, header.compressionLevel,
                    header.useRunLength != 0};
}

// The block's initial value for `channel` (0 or 1), read as zeros beyond `available`.
uint32_t InitialValue(const uint8_t* block, uint64_t available, int sampleBytes, int channel) {
  const uint64_t initial = LoadU64Bounded(block, 0, available);
  return static_cast<uint32_t>(initial >> (8 * sampleBytes * channel)) &
         (sampleBytes == 1 ? 0xFFu : 0xFFFFu);
}

// The loops of one kind of stream, from the table.
struct StreamLoops {
  CodeLoop oneBlock;       // a block on its own
  CodeLoop tail;           // the last samples of a block decoded side by side
  LaneLoopFunction lanes;  // null: the blocks of a batch are decoded one by one
};

StreamLoops LoopsOf(const StreamKind& kind) {
  const Loops loops = LoopsFor(kind.sampleBytes, kind.level, kind.runLength);
  const size_t index = KindIndex(kind);
  StreamLoops result{};
  result.tail = kCodeLoops[index];
  result.oneBlock = loops.oneBlock == OneBlockLoop::kGroups ? kGroupLoops[index] : result.tail;
  switch (loops.lanes) {
    case LaneLoop::kAlone: result.lanes = nullptr; break;
    case LaneLoop::kSteps: result.lanes = kStepLanes[index]; break;
    case LaneLoop::kGroups8:
    case LaneLoop::kGroupStretches8: result.lanes = kGroupLanes[index]; break;
    case LaneLoop::kSteps8: result.lanes = kStepLanes8[index]; break;
  }
  return result;
}

// Every sample depends on the initial values and the code bits before `bits` only, also where
// `bits` lies beyond `available` (those bits read as zeros).
size_t BytesUsed(uint64_t bits) { return static_cast<size_t>((bits + 7) / 8); }

// A block on its own; returns the bytes its samples depend on.
size_t DecodeOne(const CodeLoop loop, const StreamKind& kind, uint8_t* out, const uint8_t* block,
                 uint64_t available, int32_t n) {
  // A mono stream's second initial value lies in its code bits and is never used.
  const uint32_t first = InitialValue(block, available, kind.sampleBytes, 0);
  const uint32_t second = kind.stereo ? InitialValue(block, available, kind.sampleBytes, 1) : 0;
  const uint64_t firstCodeByte = static_cast<uint64_t>(kind.sampleBytes) * (kind.stereo ? 2 : 1);
  return BytesUsed(loop(out, block, available, firstCodeByte * 8, first, second, n));
}

size_t DecodeBlock(int sampleBytes, uint8_t* out, const uint8_t* block, size_t available,
                   const NwaHeader& header, int32_t n) {
  if (n <= 0 || !Decodable(header)) return 0;
  const StreamKind kind = KindOf(sampleBytes, header);
  return DecodeOne(LoopsOf(kind).oneBlock, kind, out, block, available, n);
}

void DecodeBlocks(int sampleBytes, NwaBlockJob* jobs, size_t count, const NwaHeader& header) {
  for (size_t j = 0; j < count; ++j) jobs[j].used = 0;
  if (!Decodable(header)) return;
  const StreamKind kind = KindOf(sampleBytes, header);
  const StreamLoops loops = LoopsOf(kind);
  const uint64_t firstCodeByte = static_cast<uint64_t>(sampleBytes) * (kind.stereo ? 2 : 1);
  size_t next = 0;
  for (;;) {
    // The next jobs with samples to decode; the others have nothing to do.
    NwaBlockJob* group[kLanes];
    int taken = 0;
    for (; next < count && taken < kLanes; ++next) {
      if (jobs[next].n > 0) group[taken++] = &jobs[next];
    }
    if (loops.lanes == nullptr || taken < kLanes) {
      for (int g = 0; g < taken; ++g) {
        NwaBlockJob& job = *group[g];
        job.used = DecodeOne(loops.oneBlock, kind, job.out, job.block, job.available, job.n);
      }
      if (taken < kLanes) return;
      continue;
    }
    Lane lanes[kLanes];
    for (int l = 0; l < kLanes; ++l) {
      const NwaBlockJob& job = *group[l];
      Lane& lane = lanes[l];
      lane.out = job.out;
      lane.block = job.block;
      lane.available = job.available;
      lane.end = job.out + static_cast<int64_t>(job.n) * sampleBytes;
      lane.position = firstCodeByte * 8;
      lane.current = InitialValue(job.block, job.available, sampleBytes, 0);
      lane.other = kind.stereo ? InitialValue(job.block, job.available, sampleBytes, 1) : 0;
    }
    loops.lanes(lanes);
    // Each block's last samples, where a lane could run out of room or bytes, code by code.
    for (int l = 0; l < kLanes; ++l) {
      const Lane& lane = lanes[l];
      const int64_t rest = (lane.end - lane.out) / sampleBytes;
      const uint64_t end = loops.tail(lane.out, lane.block, lane.available, lane.position,
                                      lane.current, lane.other, rest);
      group[l]->used = BytesUsed(end);
    }
  }
}

}  // namespace

size_t DecodeNwaBlock8(uint8_t* out, const uint8_t* block, size_t available,
                       const NwaHeader& header, int32_t n) {
  return DecodeBlock(1, out, block, available, header, n);
}

size_t DecodeNwaBlock16(uint8_t* out, const uint8_t* block, size_t available,
                        const NwaHeader& header, int32_t n) {
  return DecodeBlock(2, out, block, available, header, n);
}

void DecodeNwaBlocks8(NwaBlockJob* jobs, size_t count, const NwaHeader& header) {
  DecodeBlocks(1, jobs, count, header);
}

void DecodeNwaBlocks16(NwaBlockJob* jobs, size_t count, const NwaHeader& header) {
  DecodeBlocks(2, jobs, count, header);
}

}  // namespace QUENBY_DECODER_BUILD
}  // namespace quenby
