// The main dialog's three selection commands: a folder's "*.nw?" files, files picked in the
// open dialog, and the output folder.
#include <windows.h>
#include <cderr.h>
#include <commdlg.h>
#include <shlwapi.h>

#include <string>

#include "app/main_dlg.h"
#include "app/open_selection.h"
#include "res/resource.h"
#include "winui/file_dialog.h"
#include "winui/folder_browser.h"
#include "winui/text.h"

namespace quenby {

namespace {

constexpr size_t kPathBuffer = 260;
constexpr size_t kOutputCopyBuffer = 520;

constexpr const char* kInputFolderTitle = "NWA/NWKファイルのあるフォルダを指定";
constexpr const char* kOutputFolderTitle = "出力先のフォルダを指定";
constexpr const char* kTooManyFilesText = "あまりたくさんのファイルは指定できません";
constexpr const char* kErrorCaption = "エラー";
constexpr const char* kFilterName = "NWA/NWK/OVK ファイル ";

// The open dialog takes its filter in the system's code page: right on a Japanese system;
// elsewhere the Japanese word shows as '?' while the rest stays readable.
std::string OpenFilter() {
  std::string filter = winui::AnsiFromUtf8(kFilterName);
  filter += '\0';
  filter += "*.nwa;*.nwk;*.ovk";
  filter += '\0';
  filter += "All Files (*.*)";
  filter += '\0';
  filter += "*.*";
  filter += '\0';
  return filter;  // c_str() adds the closing terminator
}

}  // namespace

void CMainDlg::FillEmptyOutputFolder(const std::string& folder) {
  char current[kOutputCopyBuffer] = {};
  GetDlgItemTextA(m_hWnd, IDC_OUTPUT_FOLDER, current, static_cast<int>(sizeof(current)));
  if (current[0] == '\0') SetDlgItemTextA(m_hWnd, IDC_OUTPUT_FOLDER, folder.c_str());
}

void CMainDlg::ShowTooManyFiles() {
  winui::MessageBoxUtf8(m_hWnd, kTooManyFilesText, kErrorCaption, MB_ICONEXCLAMATION);
}

LRESULT CMainDlg::OnSelectFolder() {
  std::string folder;
  if (!winui::BrowseForFolder(GetActiveWindow(), kInputFolderTitle, folder)) return 0;
  ListFolderFiles(folder);
  FillEmptyOutputFolder(folder);
  return 0;
}

void CMainDlg::ListFolderFiles(const std::string& folder) {
  HWND list = GetDlgItem(IDC_INPUT_LIST);
  ::SendMessageA(list, LB_RESETCONTENT, 0, 0);
  // A folder too long to take the pattern lists nothing (the join fails and empties the buffer).
  char pattern[kPathBuffer] = {};
  if (folder.size() < kPathBuffer && PathCombineA(pattern, folder.c_str(), "*.nw?") && pattern[0]) {
    ::SendMessageA(list, LB_DIR, DDL_READWRITE, reinterpret_cast<LPARAM>(pattern));
  }
  m_inputFolder = folder;
}

LRESULT CMainDlg::OnSelectFiles() {
  const std::string filter = OpenFilter();
  winui::CFileDialog dialog("nwa",
                            OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_EXPLORER |
                                OFN_ENABLESIZING,
                            filter, m_hWnd);
  if (dialog.DoModal() == IDOK) {
    if (!ListSelectedFiles(dialog.m_fileName, sizeof(dialog.m_fileName), dialog.m_fileTitle,
                           sizeof(dialog.m_fileTitle), dialog.m_ofn.nFileOffset)) {
      ShowTooManyFiles();
      return 0;
    }
    FillEmptyOutputFolder(m_inputFolder);
  } else if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL) {
    ShowTooManyFiles();
  }
  return 0;
}

bool CMainDlg::ListSelectedFiles(const char* buffer, size_t bufferSize, const char* fileTitle,
                                 size_t titleSize, size_t fileOffset) {
  OpenSelection selection;
  if (!ParseOpenSelection(buffer, bufferSize, fileTitle, titleSize, fileOffset, selection))
    return false;
  HWND list = GetDlgItem(IDC_INPUT_LIST);
  ::SendMessageA(list, LB_RESETCONTENT, 0, 0);
  for (const std::string& name : selection.names) {
    ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
  m_inputFolder = selection.folder;
  return true;
}

LRESULT CMainDlg::OnBrowseOutput() {
  std::string folder;
  if (winui::BrowseForFolder(GetActiveWindow(), kOutputFolderTitle, folder)) {
    SetDlgItemTextA(m_hWnd, IDC_OUTPUT_FOLDER, folder.c_str());
  }
  return 0;
}

}  // namespace quenby
