#pragma once
// The temporary files of this process that are still there: staged outputs not yet renamed over
// their final names, the temporary entry file of an NWK archive, the old outputs moved aside for
// their replacements and not yet removed. A signal handler (or, on Windows, the console's handler
// thread) removes them all before the process ends, so a killed run leaves no temporary file
// behind; an old output moved aside whose replacement may not be in place yet is renamed back to
// its own name instead.
//
// Every path lives in a slot set aside when the program starts, and every step is one atomic
// operation on a lock-free word: registering allocates nothing, and removing is safe from a
// signal handler that interrupts a registration or a removal on any thread.

#include <climits>
#include <cstddef>

namespace quenby {

#ifdef __EMSCRIPTEN__
// The page converts one input at a time and gets no signals; its slots are part of the memory the
// WebAssembly module starts with.
inline constexpr int kTempFileSlots = 16;
#else
// Two files per job of the widest batch the command line allows (-j 1024), with room to spare.
inline constexpr int kTempFileSlots = 4096;
#endif
// Including the terminator. Longer than a path buffer: a staged output's temporary name is longer
// than its final name, and on Windows it is then spelt in the "\\?\" form (fs.h). On POSIX
// systems the command line takes every path the system takes, up to its PATH_MAX; the slots'
// pages are touched only when a path is put there.
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__) && defined(PATH_MAX)
inline constexpr size_t kMaxTempFilePath = PATH_MAX;
#else
inline constexpr size_t kMaxTempFilePath = 1024;
#endif

// Notes `path` (copied) and gives its slot, or -1 when the path is longer than
// kMaxTempFilePath - 1 or every slot is taken. With `restoreTo`, the file is renamed to that
// name (over whatever has it) instead of removed; both paths then share the slot and must fit in
// kMaxTempFilePath together with their terminators.
int RegisterTempFile(const char* path, const char* restoreTo = nullptr);
// Makes a slot registered with `restoreTo` one whose file is removed like the others. False when
// a removal has taken the slot meanwhile: it renamed the file back or removed it, and the owner
// must leave it alone.
bool RemoveInsteadOfRestoring(int slot);
// Forgets a slot whose file was removed or renamed; -1 is ignored. A slot that a removal is
// working on at that moment is left to it.
void UnregisterTempFile(int slot);
// Deletes every registered file (renames back those registered with a name to restore); gives
// how many there were. Their slots stay taken until their owners unregister them.
// Async-signal-safe: it calls only the system's unlink and rename (DeleteFileA and MoveFileExA
// on Windows) and keeps errno as it was.
int RemoveRegisteredTempFiles();
// Files registered now (tests).
int RegisteredTempFileCount();

// A registration that ends with its owner: files whose removal or rename is the owner's job
// hold one for as long as the file exists under the temporary name.
class TempFileRegistration {
 public:
  TempFileRegistration() = default;
  explicit TempFileRegistration(const char* path, const char* restoreTo = nullptr)
      : m_slot(RegisterTempFile(path, restoreTo)) {}
  ~TempFileRegistration() { Release(); }
  TempFileRegistration(TempFileRegistration&& other) noexcept : m_slot(other.m_slot) {
    other.m_slot = -1;
  }
  TempFileRegistration& operator=(TempFileRegistration&& other) noexcept {
    if (this != &other) {
      Release();
      m_slot = other.m_slot;
      other.m_slot = -1;
    }
    return *this;
  }
  TempFileRegistration(const TempFileRegistration&) = delete;
  TempFileRegistration& operator=(const TempFileRegistration&) = delete;

  // False when the registry could not take the path.
  bool registered() const { return m_slot >= 0; }
  // See RemoveInsteadOfRestoring above.
  bool RemoveInsteadOfRestoring() { return quenby::RemoveInsteadOfRestoring(m_slot); }
  // Forgets the file now (it was just removed or renamed).
  void Release() {
    UnregisterTempFile(m_slot);
    m_slot = -1;
  }

 private:
  int m_slot = -1;
};

}  // namespace quenby
