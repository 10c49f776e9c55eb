/*
 * Grants requests for bytes by ticket: Acquire takes a number, sleeps until that number is served
 * and its bytes fit, then passes the turn on. Release lowers the held count and wakes the waiters
 * to test again. HeldEntryBytes pairs the two calls for one buffer.
 */
#include "batch/memory_budget.h"

#include <algorithm>

#include "platform/physical_memory.h"

namespace quenby {

uint64_t DefaultMemoryBudget() {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  const uint64_t physical = PhysicalMemoryBytes();
  if (physical == 0) return kGiB;
  return std::max<uint64_t>(std::min(kGiB, physical / 4), 1);
}

MemoryBudget::MemoryBudget(uint64_t bytes) : m_budget(bytes != 0 ? bytes : DefaultMemoryBudget()) {}

void MemoryBudget::Acquire(uint64_t bytes) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const uint64_t ticket = m_nextTicket++;
  m_changed.wait(lock, [&] {
    // Taking the smaller of held and budget keeps the subtraction from wrapping after an oversized
    // grant: with a budget of 100 and 150 held, 0 bytes are free.
    return ticket == m_serving && (m_held == 0 || bytes <= m_budget - std::min(m_held, m_budget));
  });
  m_held += bytes;
  m_peak = std::max(m_peak, m_held);
  ++m_serving;
  lock.unlock();
  m_changed.notify_all();  // the next request's turn
}

void MemoryBudget::Release(uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held -= std::min(bytes, m_held);
  }
  m_changed.notify_all();
}

uint64_t MemoryBudget::PeakHeld() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_peak;
}

uint64_t MemoryBudget::Held() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_held;
}

bool HeldEntryBytes::GrowTo(uint64_t bytes) {
  if (m_budget == nullptr || bytes <= m_held) return false;
  // Given back before asking again: a worker that waits holds nothing.
  ReleaseAll();
  m_budget->Acquire(bytes);
  m_held = bytes;
  return true;
}

void HeldEntryBytes::ReleaseAll() {
  if (m_budget != nullptr && m_held != 0) m_budget->Release(m_held);
  m_held = 0;
}

}  // namespace quenby
