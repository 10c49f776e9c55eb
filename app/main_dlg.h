#pragma once
// The program's one top-level window (template IDD_MAINDLG): the input list, the output folder
// and the command buttons. Modeless; its keyboard handling comes from the thread's message
// loop, to which it adds itself as a message filter.

#include <windows.h>

#include <string>

#include "res/resource.h"
#include "winui/dialog_impl.h"
#include "winui/message_loop.h"
#include "winui/update_ui.h"

namespace quenby {

struct OpenSelection;

class CMainDlg : public winui::CDialogImpl<CMainDlg>,
                 public winui::CUpdateUI<CMainDlg>,
                 public winui::CMessageFilter,
                 public winui::CIdleHandler {
 public:
  enum { IDD = IDD_MAINDLG };

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId = 0) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnIdle() override;

  // Input selection: each replaces the whole list and m_inputFolder.
  void ListFolderFiles(const std::string& folder);
  // False (and nothing changed) when the selection did not fit the dialog's buffer.
  bool ListSelectedFiles(const char* buffer, size_t bufferSize, const char* fileTitle,
                         size_t titleSize, size_t fileOffset);

  // The folder of the listed names.
  std::string m_inputFolder;

 private:
  LRESULT OnInitDialog();
  LRESULT OnConvert();
  LRESULT CloseMainDialog();
  LRESULT OnSelectFolder();
  LRESULT OnSelectFiles();
  LRESULT OnBrowseOutput();

  void FillEmptyOutputFolder(const std::string& folder);
  void ShowTooManyFiles();
};

}  // namespace quenby
