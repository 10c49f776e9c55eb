/*
 * Replaces the global allocation functions so that every block they hand out is counted by
 * requested size. The new forms go through Allocate and the delete forms through Release, which
 * share a running total and a high-water mark, both atomic. A reset records the running total as
 * the base from which the later peak is measured.
 */
#include "tests/faults/allocation_tracker.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Every block carries its size in front, in a slot as wide as the strictest fundamental
// alignment, so the pointer handed out keeps that alignment.
constexpr size_t kSlot = alignof(std::max_align_t);

std::atomic<size_t> g_current{0};
std::atomic<size_t> g_peak{0};
std::atomic<size_t> g_base{0};

void* Allocate(size_t n) {
  // Without this, n + kSlot could wrap round to a tiny request that malloc grants.
  if (n > static_cast<size_t>(-1) - kSlot) return nullptr;
  void* raw = std::malloc(n + kSlot);
  if (!raw) return nullptr;
  *static_cast<size_t*>(raw) = n;
  const size_t now = g_current.fetch_add(n) + n;
  size_t peak = g_peak.load();
  // A failed exchange reloads peak, so the loop ends once another thread has stored a mark at
  // least as high.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(raw) + kSlot;
}

void Release(void* p) {
  if (!p) return;
  void* raw = static_cast<char*>(p) - kSlot;
  g_current.fetch_sub(*static_cast<size_t*>(raw));
  std::free(raw);
}

}  // namespace

void* operator new(size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace quenby::test {

void ResetAllocationPeak() {
  const size_t now = g_current.load();
  g_base = now;
  g_peak = now;
}

// With 100 bytes live at the reset, a rise to 250 and a fall to 120, this gives 150.
size_t AllocationPeakSinceReset() { return g_peak.load() - g_base.load(); }

}  // namespace quenby::test
