#pragma once
// The bytes of archive entries that inputs converted side by side hold at once. Each archive
// keeps one entry buffer, which grows to its largest entry; before it grows, the worker asks the
// budget for the new size and waits until it fits beside what the others hold. A request larger
// than the whole budget is granted once nothing else is held, so such an entry is converted
// alone. Requests are granted in the order they came, so a large one is not passed over for ever
// by smaller ones. A worker that waits holds nothing, so no two workers wait for each other.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quenby {

// 1 GiB or a quarter of the physical memory, whichever is smaller (1 GiB when the size of the
// memory cannot be told).
uint64_t DefaultMemoryBudget();

class MemoryBudget {
 public:
  // 0: DefaultMemoryBudget().
  explicit MemoryBudget(uint64_t bytes);
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Waits until `bytes` more fit (or nothing is held), then counts them as held.
  void Acquire(uint64_t bytes);
  void Release(uint64_t bytes);

  uint64_t budget() const { return m_budget; }
  // The most that was held at once, and what is held now: for the tests.
  uint64_t PeakHeld() const;
  uint64_t Held() const;

 private:
  const uint64_t m_budget;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  uint64_t m_held = 0;
  uint64_t m_peak = 0;
  uint64_t m_nextTicket = 0;  // given to the next request
  uint64_t m_serving = 0;     // the request whose turn it is
};

// What one archive's entry buffer holds of a budget, given back when it goes. Without a budget
// (one input at a time) it does nothing.
class HeldEntryBytes {
 public:
  explicit HeldEntryBytes(MemoryBudget* budget) : m_budget(budget) {}
  ~HeldEntryBytes() { ReleaseAll(); }
  HeldEntryBytes(const HeldEntryBytes&) = delete;
  HeldEntryBytes& operator=(const HeldEntryBytes&) = delete;

  // Before a buffer that holds held() bytes grows to `bytes`: true when the caller must free its
  // buffer first (what it held has been given back, and `bytes` are now held instead).
  bool GrowTo(uint64_t bytes);
  void ReleaseAll();
  uint64_t held() const { return m_held; }

 private:
  MemoryBudget* m_budget;
  uint64_t m_held = 0;
};

}  // namespace quenby
