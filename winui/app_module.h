#pragma once
// The application module: the instance the resources come from, and the registry that finds
// each thread's message loop, so a window created on a thread can join that thread's loop.

#include <windows.h>

#include <map>

namespace quenby::winui {

class CMessageLoop;

class CAppModule {
 public:
  CAppModule();
  ~CAppModule();
  CAppModule(const CAppModule&) = delete;
  CAppModule& operator=(const CAppModule&) = delete;

  bool Init(HINSTANCE instance);
  void Term();

  HINSTANCE GetResourceInstance() const { return m_instance; }
  DWORD GetMainThreadId() const { return m_mainThreadId; }

  // The registry is shared by every thread of the process, hence the lock.
  bool AddMessageLoop(CMessageLoop* loop);  // for the current thread; false if it has one
  bool RemoveMessageLoop();                 // the current thread's
  CMessageLoop* GetMessageLoop(DWORD threadId = ::GetCurrentThreadId()) const;

 private:
  HINSTANCE m_instance = nullptr;
  DWORD m_mainThreadId = 0;
  mutable CRITICAL_SECTION m_lock;
  std::map<DWORD, CMessageLoop*> m_loops;
};

// The process's one module.
extern CAppModule g_module;

}  // namespace quenby::winui
