// Identifiers of the program's resources and of the controls its code talks to.
#pragma once

#define IDR_MAINFRAME 128
#define IDD_MAINDLG 129
#define IDD_PROGRESS 201

// Main dialog
#define IDC_OUTPUT_FOLDER 1000
#define IDC_BROWSE_OUTPUT 1001
#define IDC_SELECT_FOLDER 1002
#define IDC_SELECT_FILES 1003
#define IDC_INPUT_LIST 1006

// Progress dialog
#define IDC_PROGRESS_BAR 1007
#define IDC_PROGRESS_TEXT 1008

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
