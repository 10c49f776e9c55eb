/*
 * Maps thread ids to message loops, with one critical section around every change and lookup of
 * the map. Adding and removing act on the calling thread's entry, so a loop has to be removed on
 * the thread that added it, while a lookup may name another thread. Init and Term empty the map
 * without deleting the loops, which stay their creators' property.
 */
#include "winui/app_module.h"

namespace quenby::winui {

CAppModule g_module;

namespace {

// Holds the section for a scope, so each return path leaves it.
class Lock {
 public:
  explicit Lock(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
  ~Lock() { LeaveCriticalSection(&m_cs); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  CRITICAL_SECTION& m_cs;
};

}  // namespace

CAppModule::CAppModule() {
  InitializeCriticalSection(&m_lock);
  // Usable before Init (resources of the executable itself).
  m_instance = GetModuleHandleA(nullptr);
}

CAppModule::~CAppModule() { DeleteCriticalSection(&m_lock); }

bool CAppModule::Init(HINSTANCE instance) {
  Lock lock(m_lock);
  m_instance = instance ? instance : GetModuleHandleA(nullptr);
  m_mainThreadId = GetCurrentThreadId();
  m_loops.clear();
  return true;
}

void CAppModule::Term() {
  Lock lock(m_lock);
  m_loops.clear();
  m_mainThreadId = 0;
}

bool CAppModule::AddMessageLoop(CMessageLoop* loop) {
  if (!loop) return false;
  Lock lock(m_lock);
  return m_loops.emplace(GetCurrentThreadId(), loop).second;
}

bool CAppModule::RemoveMessageLoop() {
  Lock lock(m_lock);
  return m_loops.erase(GetCurrentThreadId()) != 0;
}

CMessageLoop* CAppModule::GetMessageLoop(DWORD threadId) const {
  Lock lock(m_lock);
  auto it = m_loops.find(threadId);
  return it == m_loops.end() ? nullptr : it->second;
}

}  // namespace quenby::winui
