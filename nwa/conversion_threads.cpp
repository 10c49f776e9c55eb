#include "nwa/conversion_threads.h"

#include <atomic>

namespace quenby {
namespace {

// Atomic because a batch running inputs side by side reads it from each of its workers.
std::atomic<int> g_threads{1};
std::atomic<bool> g_batchedWrites{false};

}  // namespace

void SetConversionThreads(int threads) {
  g_threads.store(threads < 1 ? 1 : threads, std::memory_order_relaxed);
}

int ConversionThreads() { return g_threads.load(std::memory_order_relaxed); }

void SetBatchedWrites(bool on) { g_batchedWrites.store(on, std::memory_order_relaxed); }

bool BatchedWrites() { return g_batchedWrites.load(std::memory_order_relaxed); }

}  // namespace quenby
