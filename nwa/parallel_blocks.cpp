#include "nwa/parallel_blocks.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "nwa/block_decoder.h"
#include "nwa/block_loop_helpers.h"
#include "nwa/byte_buffer.h"
#include "nwa/sample_sink.h"
#include "nwa/stream_plan.h"
#include "nwa/wav_header.h"
#include "platform/file.h"

namespace quenby {
namespace {

// A batch is the run of blocks read before they are handed to the workers, and written with one
// write once decoded. With several batches under way, the workers decode while the reading
// thread reads the batches ahead and the caller's thread writes the one done. Writes of a few MiB
// are taken by the page cache at nearly the speed of a copy in the kernel; larger batches only take
// more memory and the samples drop out of the caches before they are written. The input of a batch
// is bounded more tightly: its pages are touched by the reading thread, which keeps pace with the
// writes.
constexpr int64_t kBatchBytes = int64_t{2} << 20;
constexpr int64_t kBatchInputBytes = int64_t{512} << 10;
constexpr int kBatchSlots = 4;
// Blocks of no samples and no bytes cost nothing to read; the count still bounds a batch.
constexpr size_t kMaxBlocksPerBatch = 4096;
// Threads beyond this many do not help any disk keep up.
constexpr int kMaxThreads = 64;
constexpr int64_t kBlocksPerThread = 8;
// Memory the batches may take beyond what the plain loop's budget leaves.
constexpr int64_t kBatchAllowance = int64_t{64} << 20;

struct BlockJob {
  size_t inAt = 0;    // its bytes in the batch's input
  size_t length = 0;  // its length L
  int32_t n = 0;      // samples to write; 0 for a block whose count is 0 or less
  size_t outAt = 0;   // its samples in the batch's output
  size_t used = 0;    // bytes its codes depend on, as the decoder reports
};

// Storage that is not filled on allocation: the pages of a large batch are then touched only
// where blocks go, which for a short stream is a small part of them. No byte is read before a
// block was read or decoded into it.
class RawBytes {
 public:
  bool Allocate(size_t size, size_t alignment = 1) {
    m_data.reset(new (std::nothrow) uint8_t[size + alignment]);
    if (!m_data) return false;
    const uintptr_t at = reinterpret_cast<uintptr_t>(m_data.get());
    m_aligned = m_data.get() + (alignment - at % alignment) % alignment;
    return true;
  }
  uint8_t* Data() { return m_aligned; }
  const uint8_t* Data() const { return m_aligned; }

 private:
  std::unique_ptr<uint8_t[]> m_data;
  uint8_t* m_aligned = nullptr;
};

// Each batch's samples lie in its page-aligned buffer at the same place within a page as in the
// file (see kPage), and so do its blocks.

struct Batch {
  RawBytes in;          // page-aligned
  size_t inStart = 0;   // where the blocks begin in `in`: the input position modulo kPage
  RawBytes out;         // page-aligned
  size_t outStart = 0;  // where the samples begin in `out`: the file position modulo kPage
  std::vector<BlockJob> blocks;
  int64_t firstBlock = 0;  // the stream's index of blocks[0]
  size_t inUsed = 0;
  size_t outUsed = 0;
  size_t nextJob = 0;   // under the pool's lock
  size_t doneJobs = 0;  // under the pool's lock
};

// Blocks a worker takes at once: the decoder works on this many side by side.
constexpr size_t kBlocksPerTake = 4;

// Decodes blocks [first, first + count) of the batch, each into its own `stride` bytes of
// `scratch`, and copies their n samples into the batch's output. The copy goes through scratch
// because a run may write past n, where the next block's samples lie.
void DecodeJobs(Batch& batch, size_t first, size_t count, const NwaHeader& header, int64_t width,
                uint8_t* scratch, size_t stride) {
  NwaBlockJob jobs[kBlocksPerTake];
  for (size_t k = 0; k < count; ++k) {
    const BlockJob& job = batch.blocks[first + k];
    jobs[k].out = scratch + k * stride;
    jobs[k].block = batch.in.Data() + job.inAt;
    jobs[k].available = job.length;
    jobs[k].n = job.n;
  }
  if (width == 1) {
    DecodeNwaBlocks8(jobs, count, header);
  } else {
    DecodeNwaBlocks16(jobs, count, header);
  }
  for (size_t k = 0; k < count; ++k) {
    BlockJob& job = batch.blocks[first + k];
    if (job.n <= 0) continue;
    job.used = jobs[k].used;
    if (job.used <= job.length) {
      std::memcpy(batch.out.Data() + job.outAt, jobs[k].out, static_cast<size_t>(job.n * width));
    }
  }
}

// Worker threads taking the blocks of submitted batches in order.
class DecodePool {
 public:
  DecodePool(const NwaHeader& header, int64_t width) : m_header(header), m_width(width) {}
  ~DecodePool() { Stop(); }
  DecodePool(const DecodePool&) = delete;
  DecodePool& operator=(const DecodePool&) = delete;

  // Starts up to `count` workers, each with kBlocksPerTake out-regions of `stride` bytes of its
  // own; returns how many run.
  int Start(int count, size_t stride) {
    m_stride = stride;
    for (int i = 0; i < count; ++i) {
      try {
        auto scratch = std::make_unique<ByteBuffer>();
        if (!scratch->Resize(stride * kBlocksPerTake)) break;
        ByteBuffer* mine = scratch.get();
        m_scratch.push_back(std::move(scratch));
        m_threads.emplace_back([this, mine] { Work(mine->Data()); });
      } catch (const std::exception&) {
        break;  // no memory or no more threads: the ones running do the work
      }
    }
    return static_cast<int>(m_threads.size());
  }

  void Submit(Batch& batch) {
    std::lock_guard<std::mutex> lock(m_mutex);
    batch.nextJob = 0;
    batch.doneJobs = 0;
    m_queue[m_tail % kBatchSlots] = &batch;
    ++m_tail;
    DropTakenBatches();
    m_work.notify_all();
  }

  // Waits until every block of `batch` is decoded, decoding blocks of it meanwhile.
  void Wait(Batch& batch, uint8_t* scratch) {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (batch.doneJobs < batch.blocks.size()) {
      if (m_head < m_tail && m_queue[m_head % kBatchSlots] == &batch) {
        DecodeNext(lock, batch, scratch);
      } else {
        m_done.wait(lock);
      }
    }
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
      m_work.notify_all();
    }
    for (std::thread& t : m_threads) t.join();
    m_threads.clear();
  }

 private:
  void Work(uint8_t* scratch) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_work.wait(lock, [this] { return m_stop || m_head < m_tail; });
      if (m_stop) return;
      DecodeNext(lock, *m_queue[m_head % kBatchSlots], scratch);
    }
  }

  // With `lock` held, the batch at the head of the queue and a job left in it: takes the next
  // jobs, up to kBlocksPerTake, and decodes them outside the lock.
  void DecodeNext(std::unique_lock<std::mutex>& lock, Batch& batch, uint8_t* scratch) {
    const size_t first = batch.nextJob;
    const size_t count = std::min(kBlocksPerTake, batch.blocks.size() - first);
    batch.nextJob += count;
    DropTakenBatches();
    lock.unlock();
    DecodeJobs(batch, first, count, m_header, m_width, scratch, m_stride);
    lock.lock();
    batch.doneJobs += count;
    if (batch.doneJobs == batch.blocks.size()) m_done.notify_all();
  }

  // Batches whose every job has been taken leave the queue.
  void DropTakenBatches() {
    while (m_head < m_tail) {
      const Batch& front = *m_queue[m_head % kBatchSlots];
      if (front.nextJob < front.blocks.size()) break;
      ++m_head;
    }
  }

  const NwaHeader& m_header;
  const int64_t m_width;
  std::mutex m_mutex;
  std::condition_variable m_work;
  std::condition_variable m_done;
  Batch* m_queue[kBatchSlots] = {};
  size_t m_head = 0;
  size_t m_tail = 0;
  bool m_stop = false;
  size_t m_stride = 0;
  std::vector<std::unique_ptr<ByteBuffer>> m_scratch;
  std::vector<std::thread> m_threads;
};

// The plain loop's in-region and out-region, for the blocks that read past their end.
class SerialRegion {
 public:
  bool Make(const StreamPlan& plan) {
    return m_in.Resize(static_cast<size_t>(plan.InBytes())) &&
           m_out.Resize(static_cast<size_t>(plan.OutBytes()));
  }

  // Brings the in-region up to date with the blocks of `batch` and decodes again each block
  // whose codes ran past its end, in the in-region as the plain loop has it at that block.
  void Finish(Batch& batch, const NwaHeader& header, int64_t width) {
    size_t applied = 0;
    for (size_t j = 0; j < batch.blocks.size(); ++j) {
      BlockJob& job = batch.blocks[j];
      if (job.n <= 0 || job.used <= job.length) continue;
      for (; applied <= j; ++applied) Put(batch, batch.blocks[applied]);
      const size_t available = m_in.Size();
      if (width == 1) {
        DecodeNwaBlock8(m_out.Data(), m_in.Data(), available, header, job.n);
      } else {
        DecodeNwaBlock16(m_out.Data(), m_in.Data(), available, header, job.n);
      }
      std::memcpy(batch.out.Data() + job.outAt, m_out.Data(), static_cast<size_t>(job.n * width));
    }
    // Each byte of the in-region ends up with the latest block that reached it; walking back
    // from the last block, each earlier one only matters beyond the longest block behind it.
    size_t covered = 0;
    for (size_t j = batch.blocks.size(); j > applied; --j) {
      const BlockJob& job = batch.blocks[j - 1];
      if (job.length > covered) {
        std::memcpy(m_in.Data() + covered, batch.in.Data() + job.inAt + covered,
                    job.length - covered);
        covered = job.length;
      }
    }
  }

 private:
  void Put(const Batch& batch, const BlockJob& job) {
    if (job.length > 0) std::memcpy(m_in.Data(), batch.in.Data() + job.inAt, job.length);
  }

  ByteBuffer m_in;
  ByteBuffer m_out;
};

}  // namespace

bool DecodeNwaBlocksInParallel(SampleSink& output, File& input, const StreamPlan& plan, int threads,
                               Failure& result) {
  const NwaHeader& header = plan.Header();
  const int64_t blockCount = plan.BlockCount();
  // A thread costs about as much to start as decoding a few blocks.
  threads =
      static_cast<int>(std::min<int64_t>({threads, kMaxThreads, blockCount / kBlocksPerThread}));
  if (threads < 2) return false;
  const int64_t width = plan.Width();
  const int64_t inRegion = plan.InRegion();

  // Every block fits a batch on its own; small streams get small batches.
  const int64_t inCap = std::max(inRegion, std::min(kBatchInputBytes, inRegion * 64));
  const int64_t blockOut = plan.MaxOutSamples() * width;
  const int64_t outCap = std::max(blockOut, std::min(kBatchBytes, blockOut * 64));
  const int64_t scratchBytes = plan.OutBytes();
  const int64_t total = kBatchSlots * (inCap + outCap) +
                        (threads + 1) * scratchBytes * static_cast<int64_t>(kBlocksPerTake) +
                        plan.InBytes() + plan.OutBytes();
  if (total > plan.SpareBudget() + kBatchAllowance) return false;
  // Each batch buffer gets two pages of room for its alignment; a 32-bit size_t must hold that.
  constexpr uint64_t kSizeMax = std::numeric_limits<size_t>::max();
  if (static_cast<uint64_t>(std::max(inCap, outCap)) + 2 * kPage > kSizeMax) {
    return false;
  }

  Batch batches[kBatchSlots];
  for (Batch& batch : batches) {
    if (!batch.in.Allocate(kPage + static_cast<size_t>(inCap), kPage) ||
        !batch.out.Allocate(kPage + static_cast<size_t>(outCap), kPage)) {
      return false;
    }
    try {
      batch.blocks.reserve(kMaxBlocksPerBatch);
    } catch (const std::exception&) {
      return false;
    }
  }
  SerialRegion region;
  ByteBuffer mainScratch;
  if (!region.Make(plan) ||
      !mainScratch.Resize(static_cast<size_t>(scratchBytes) * kBlocksPerTake)) {
    return false;
  }
  // Declared after the batches, so its workers are joined before the batches go.
  DecodePool pool(header, width);
  // The caller's thread and the reading thread mostly wait for the disk, so they do not count.
  if (pool.Start(threads, static_cast<size_t>(scratchBytes)) == 0) {
    return false;
  }

  int64_t next = 0;                                          // the next block to read
  uint64_t filled = kWavHeaderSize;                          // output position of the next batch
  uint64_t read = static_cast<uint64_t>(plan.InputStart());  // input position of the next block
  int64_t totalSamples = 0;
  // The block that failed, set by the reading thread only and read here after it is joined.
  // Its reason is put into words only then: nothing may throw on the reading thread.
  struct FailedBlock {
    int64_t index = -1;
    BlockPlan plan;  // its check, when that failed; else its read failed
    int64_t inputAt = 0;
    int error = 0;
  } failedBlock;

  // Reads blocks into `batch` until it is full, the stream ends, or a block fails as it would in
  // the plain loop: the same checks in the same order, and one read per block, so that a read
  // that fails fails the very block it fails in the plain loop.
  auto fill = [&](Batch& batch) {
    batch.blocks.clear();
    batch.inUsed = 0;
    batch.outUsed = 0;
    batch.inStart = static_cast<size_t>(read % kPage);
    batch.outStart = static_cast<size_t>(filled % kPage);
    batch.firstBlock = next;
    while (next < blockCount && batch.blocks.size() < kMaxBlocksPerBatch) {
      const BlockPlan block = plan.Block(next, totalSamples);
      const int64_t inputAt = static_cast<int64_t>(read + batch.inUsed);
      if (block.check != BlockCheck::kOk) {
        failedBlock = {next, block, inputAt, 0};
        return;
      }
      const int64_t length = block.length;
      const int64_t outLength = block.samples * width;
      if (!batch.blocks.empty() && (static_cast<int64_t>(batch.inUsed) + length > inCap ||
                                    static_cast<int64_t>(batch.outUsed) + outLength > outCap)) {
        break;
      }
      if (!input.ReadExact(batch.in.Data() + batch.inStart + batch.inUsed,
                           static_cast<size_t>(length))) {
        failedBlock = {next, block, inputAt, input.LastError()};
        return;
      }
      totalSamples += block.samples;
      BlockJob job;
      job.inAt = batch.inStart + batch.inUsed;
      job.length = static_cast<size_t>(length);
      job.n = block.samples;
      job.outAt = batch.outStart + batch.outUsed;
      batch.blocks.push_back(job);
      batch.inUsed += job.length;
      batch.outUsed += static_cast<size_t>(outLength);
      ++next;
    }
    read += batch.inUsed;
    filled += batch.outUsed;
  };

  // The blocks are read on a thread of their own, so that the reads overlap the writes, which
  // stay on the caller's thread; every read and every write still comes in the plain loop's
  // order. The reader fills a slot once its batch has been written, and stops at the first block
  // that fails, or as soon as a write has failed.
  std::mutex slots;
  std::condition_variable slotFree;
  std::condition_variable batchReady;
  size_t submitted = 0;  // under `slots`
  size_t finished = 0;   // under `slots`
  bool readerDone = false;
  bool writeFailed = false;  // under `slots` once the reader runs
  // The batch whose write failed (the caller's thread only): its blocks and the error.
  int64_t writeFailedFrom = -1;
  int64_t writeFailedEnd = 0;
  int writeError = 0;
  auto readBatches = [&] {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(slots);
        slotFree.wait(lock, [&] { return writeFailed || submitted - finished < kBatchSlots; });
        if (writeFailed) break;
      }
      if (failedBlock.index >= 0 || next >= blockCount) break;
      Batch& batch = batches[submitted % kBatchSlots];
      fill(batch);
      pool.Submit(batch);
      std::lock_guard<std::mutex> lock(slots);
      ++submitted;
      batchReady.notify_one();
    }
    std::lock_guard<std::mutex> lock(slots);
    readerDone = true;
    batchReady.notify_one();
  };
  std::thread reader;
  try {
    reader = std::thread(readBatches);
  } catch (const std::exception&) {
    return false;  // nothing read yet
  }

  for (;;) {
    {
      std::unique_lock<std::mutex> lock(slots);
      batchReady.wait(lock, [&] { return finished < submitted || readerDone; });
      if (finished == submitted) break;
    }
    Batch& batch = batches[finished % kBatchSlots];
    pool.Wait(batch, mainScratch.Data());
    bool failedNow = false;
    {
      std::lock_guard<std::mutex> lock(slots);
      failedNow = writeFailed;
    }
    if (!failedNow) {
      region.Finish(batch, header, width);
      failedNow =
          batch.outUsed > 0 && !output.Write(batch.out.Data() + batch.outStart, batch.outUsed);
      if (failedNow) {
        writeFailedFrom = batch.firstBlock;
        writeFailedEnd = batch.firstBlock + static_cast<int64_t>(batch.blocks.size());
        writeError = output.LastError();
      }
    }
    std::lock_guard<std::mutex> lock(slots);
    writeFailed = writeFailed || failedNow;
    ++finished;
    slotFree.notify_one();
  }
  reader.join();
  pool.Stop();
  // A failed write concerns blocks before any block the reader refused, so in the plain loop it
  // would have come first.
  if (writeFailedFrom >= 0) {
    result = plan.WriteFailure(writeFailedFrom, writeFailedEnd, writeError);
  } else if (failedBlock.index >= 0) {
    const FailedBlock& f = failedBlock;
    result = f.plan.check != BlockCheck::kOk
                 ? plan.BlockFailure(f.index, f.plan, f.inputAt)
                 : plan.ReadFailure(f.index, f.plan.length, f.inputAt, f.error);
  } else {
    result = {};
  }
  return true;
}

}  // namespace quenby
