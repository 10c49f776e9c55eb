#include "app/run.h"

#include <gtest/gtest.h>

#include "winui/app_module.h"

namespace quenby {
namespace {

// Without template IDD_MAINDLG in the resource module the main dialog cannot be made: the result
// is 0, nothing is shown, and the thread's loop is unregistered again.
TEST(Run, ReturnsZeroWhenTheMainDialogCannotBeCreated) {
  winui::g_module.Init(GetModuleHandleA("kernel32.dll"));
  EXPECT_EQ(quenby::Run(nullptr, SW_SHOWNORMAL), 0);
  EXPECT_EQ(winui::g_module.GetMessageLoop(), nullptr);
  winui::g_module.Term();
  winui::g_module.Init(GetModuleHandleA(nullptr));
  winui::g_module.Term();
}

}  // namespace
}  // namespace quenby
