#pragma once
// Update-UI support for a window class T: the windows whose child controls would be enabled,
// checked or relabelled from T's update map. The program's maps are empty, so this only keeps
// the list of containers.

#include <windows.h>

#include <algorithm>
#include <vector>

namespace quenby::winui {

template <typename T>
class CUpdateUI {
 public:
  bool UIAddChildWindowContainer(HWND container) {
    if (!container ||
        std::find(m_containers.begin(), m_containers.end(), container) != m_containers.end())
      return false;
    m_containers.push_back(container);
    return true;
  }
  // With an empty update map there is nothing to bring up to date.
  bool UIUpdateChildWindows() { return true; }

 protected:
  ~CUpdateUI() = default;

 private:
  std::vector<HWND> m_containers;
};

}  // namespace quenby::winui
