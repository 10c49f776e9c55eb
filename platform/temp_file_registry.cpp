#include "platform/temp_file_registry.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/fs.h"

namespace quenby {

namespace {

// A slot is free, being filled by RegisterTempFile, holding a live path, being worked on by
// RemoveRegisteredTempFiles, or removed by it. Only the thread that moved a slot out of kFree or
// kLive touches its path until it moves the slot on, so a path is never read while it is
// written. A removed slot stays taken until its owner lets it go: were it free at once, another
// registration could take it and the owner's release would then forget the wrong file.
enum SlotState : uint32_t { kFree = 0, kFilling = 1, kLive = 2, kRemoving = 3, kRemoved = 4 };

static_assert(std::atomic<uint32_t>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

// The states apart from the paths: a removal reads 16 KiB of states and only the pages of the
// paths that are live.
std::atomic<uint32_t> g_states[kTempFileSlots] = {};
char g_paths[kTempFileSlots][kMaxTempFilePath];
// Whether the slot's path is followed by a name to rename the file back to. Set with the path;
// cleared by its owner while the slot is live, so a removal that meets the slot at that moment
// either renames the file back or removes it, never neither (see RemoveInsteadOfRestoring).
std::atomic<bool> g_restores[kTempFileSlots] = {};
static_assert(std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");
// Where the next registration starts to look: slots are taken and given back in about the order
// of the jobs, so the search seldom passes more than a few taken ones.
std::atomic<uint32_t> g_nextSlot{0};

}  // namespace

int RegisterTempFile(const char* path, const char* restoreTo) {
  const size_t length = std::strlen(path);
  const size_t restoreLength = restoreTo ? std::strlen(restoreTo) + 1 : 0;
  if (length >= kMaxTempFilePath || restoreLength > kMaxTempFilePath - length - 1) return -1;
  const uint32_t start = g_nextSlot.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < static_cast<uint32_t>(kTempFileSlots); ++i) {
    const uint32_t slot = (start + i) % kTempFileSlots;
    uint32_t expected = kFree;
    if (!g_states[slot].compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) {
      continue;
    }
    std::memcpy(g_paths[slot], path, length + 1);
    if (restoreTo) std::memcpy(g_paths[slot] + length + 1, restoreTo, restoreLength);
    g_restores[slot].store(restoreTo != nullptr, std::memory_order_relaxed);
    g_states[slot].store(kLive, std::memory_order_release);
    g_nextSlot.store((slot + 1) % kTempFileSlots, std::memory_order_relaxed);
    return static_cast<int>(slot);
  }
  return -1;
}

void UnregisterTempFile(int slot) {
  if (slot < 0 || slot >= kTempFileSlots) return;
  uint32_t expected = kLive;
  if (g_states[slot].compare_exchange_strong(expected, kFree, std::memory_order_release)) return;
  expected = kRemoved;
  g_states[slot].compare_exchange_strong(expected, kFree, std::memory_order_release);
}

bool RemoveInsteadOfRestoring(int slot) {
  if (slot < 0 || slot >= kTempFileSlots) return false;
  // The flag is cleared first and the state read after it (both sequentially consistent, as the
  // removal's taking of the slot and its reading of the flag are): a removal that took the slot
  // before sees a state that is no longer live here and has renamed the file back or removed it;
  // one that takes it after sees the flag cleared and removes the file.
  g_restores[slot].store(false);
  return g_states[slot].load() == kLive;
}

int RemoveRegisteredTempFiles() {
  const int savedErrno = errno;
  int removed = 0;
  for (auto& state : g_states) {
    uint32_t expected = kLive;
    if (!state.compare_exchange_strong(expected, kRemoving)) continue;
    const size_t slot = static_cast<size_t>(&state - g_states);
    if (g_restores[slot].load()) {
      const char* path = g_paths[slot];
      int error = 0;
      RenameOver(path, path + std::strlen(path) + 1, error);
    } else {
      DeletePath(g_paths[slot]);
    }
    state.store(kRemoved, std::memory_order_release);
    ++removed;
  }
  errno = savedErrno;
  return removed;
}

int RegisteredTempFileCount() {
  int count = 0;
  for (const auto& state : g_states) {
    if (state.load(std::memory_order_relaxed) == kLive) ++count;
  }
  return count;
}

}  // namespace quenby
