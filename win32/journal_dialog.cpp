#include "win32/journal_dialog.h"

#include <commdlg.h>

#include "form/lab_dialog_hooks.h"
#include "win32/wide_text.h"

namespace qvcal::win32 {

TJournalWindow::TJournalWindow(HWND Parent, TDpiScale ParentScale, TMainForm& Form)
    : TLabWindow(Parent, ParentScale, TJournalDialog::kTitle, 620, 380), Model(Form) {
  const DWORD tab = WS_TABSTOP;
  Add(kRecords, L"LISTBOX", "", tab | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_HSCROLL,
      10, 10, 600, 280, WS_EX_CLIENTEDGE);
  Add(kStatus, L"STATIC", "", SS_LEFT | SS_NOPREFIX, 10, 296, 600, 40);
  Add(kRestore, L"BUTTON", TJournalDialog::kRestore, tab | BS_PUSHBUTTON, 10, 344, 170, 26);
  Add(kRestoreBefore, L"BUTTON", TJournalDialog::kRestoreBefore, tab | BS_PUSHBUTTON, 190, 344, 160,
      26);
  Add(kReport, L"BUTTON", TJournalDialog::kReport, tab | BS_PUSHBUTTON, 360, 344, 150, 26);
  Add(kClose, L"BUTTON", TJournalDialog::kClose, tab | BS_PUSHBUTTON, 520, 344, 90, 26);
  Model.AskReportPath = [this] { return AskReportPath(); };
  Model.OnChanged = [this] { Refresh(); };
  Refresh();
  Open();
}

void TJournalWindow::Command(int Id, int Code) {
  switch (Id) {
    case kRecords:
      if (Code == LBN_SELCHANGE) {
        Model.Select(static_cast<int>(SendMessageW(Control(kRecords), LB_GETCURSEL, 0, 0)));
      }
      break;
    case kRestore:
      if (Code == BN_CLICKED) Model.RestoreClick();
      break;
    case kRestoreBefore:
      if (Code == BN_CLICKED) Model.RestoreBeforeClick();
      break;
    case kReport:
      if (Code == BN_CLICKED) Model.ReportClick();
      break;
    case kClose:
      if (Code == BN_CLICKED) Close();
      break;
    default:
      break;
  }
}

void TJournalWindow::Refresh() {
  SetLines(kRecords, Model.Lines(), Model.Selected());
  SetText(kStatus, Model.Status());
  Enable(kRestore, Model.RestoreEnabled());
  Enable(kRestoreBefore, Model.RestoreBeforeEnabled());
  Enable(kReport, Model.ReportEnabled());
}

std::string TJournalWindow::AskReportPath() {
  wchar_t file[MAX_PATH] = L"";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = Handle();
  ofn.lpstrFilter = L"PDF (*.pdf)\0*.pdf\0HTML (*.html)\0*.html\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrDefExt = L"pdf";
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  return GetSaveFileNameW(&ofn) ? Narrow(file) : std::string();
}

}  // namespace qvcal::win32
