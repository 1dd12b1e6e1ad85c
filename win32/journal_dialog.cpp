/*
 * Builds the Windows journal dialog as a lab window over a TJournalDialog model. The constructor
 * lays out the controls in design pixels, hooks up the model's report-path question and its change
 * callback, draws once and opens the window. Command turns control notifications into model calls.
 * Refresh copies the model's heading, lists, texts and button states back into the controls.
 * AskReportPath shows a save dialog for the report file.
 */
#include "win32/journal_dialog.h"

#include <commdlg.h>

#include "form/lab_dialog_hooks.h"
#include "win32/wide_text.h"

namespace qvcal::win32 {

TJournalWindow::TJournalWindow(HWND Parent, TDpiScale ParentScale, TMainForm& Form)
    : TLabWindow(Parent, ParentScale, TJournalDialog::kTitle, 620, 520), Model(Form) {
  // The places are design pixels inside a 620 x 520 client area; Open scales them and may widen
  // any whose text does not fit.
  const DWORD tab = WS_TABSTOP;
  const DWORD list = LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_HSCROLL;
  Add(kHeading, L"STATIC", "", SS_LEFT | SS_NOPREFIX, 10, 8, 600, 18);
  // LBS_NOTIFY makes the list send LBN_SELCHANGE, which Command forwards to the model as the
  // selection.
  Add(kRecords, L"LISTBOX", "", tab | LBS_NOTIFY | list, 10, 28, 600, 200, WS_EX_CLIENTEDGE);
  Add(kHistoryLabel, L"STATIC", TJournalDialog::kHistoryLabel, SS_LEFT | SS_NOPREFIX, 10, 234, 600,
      16);
  // The history list is read-only: it allows no selection and has no tab stop.
  Add(kHistory, L"LISTBOX", "", LBS_NOSEL | list, 10, 252, 600, 110, WS_EX_CLIENTEDGE);
  Add(kStatus, L"STATIC", "", SS_LEFT | SS_NOPREFIX, 10, 368, 600, 36);
  Add(kRestore, L"BUTTON", TJournalDialog::kRestore, tab | BS_PUSHBUTTON, 10, 408, 170, 26);
  Add(kRestoreBefore, L"BUTTON", TJournalDialog::kRestoreBefore, tab | BS_PUSHBUTTON, 190, 408, 160,
      26);
  Add(kReport, L"BUTTON", TJournalDialog::kReport, tab | BS_PUSHBUTTON, 360, 408, 150, 26);
  Add(kClose, L"BUTTON", TJournalDialog::kClose, tab | BS_PUSHBUTTON, 520, 408, 90, 26);
  Add(kStoreLabel, L"STATIC", TJournalDialog::kStoreLabel, SS_LEFT | SS_NOPREFIX, 10, 448, 136, 16);
  Add(kStore, L"EDIT", Model.StoreEdit, tab | ES_AUTOHSCROLL, 150, 444, 360, 22, WS_EX_CLIENTEDGE);
  Add(kStoreApply, L"BUTTON", TJournalDialog::kStoreApply, tab | BS_PUSHBUTTON, 520, 442, 90, 26);
  Add(kStoreShown, L"STATIC", "", SS_LEFT | SS_NOPREFIX, 10, 474, 600, 36);
  // Every Add must come before Open, because Open sizes and places only the items added so far.
  Model.AskReportPath = [this] { return AskReportPath(); };
  Model.OnChanged = [this] { Refresh(); };
  Refresh();
  Open();
}

void TJournalWindow::Command(int Id, int Code) {
  switch (Id) {
    case kRecords:
      if (Code == LBN_SELCHANGE) {
        // LB_GETCURSEL returns LB_ERR (-1) when nothing is selected, and that value is passed to
        // the model unchanged.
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
    case kStoreApply:
      if (Code == BN_CLICKED) {
        // The edit is read only here, so typing in it changes nothing until Apply is pressed.
        Model.StoreEdit = Text(kStore);
        Model.ApplyStoreClick();
        SetText(kStore, Model.StoreEdit);  // as taken: a URL without its password
      }
      break;
    default:
      break;
  }
}

void TJournalWindow::Refresh() {
  SetText(kHeading, Model.Heading());
  SetLines(kRecords, Model.Lines(), Model.Selected());
  SetLines(kHistory, Model.History());
  SetText(kStatus, Model.Status());
  SetText(kStoreShown, Model.StoreShown());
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
  // A cancelled or failed dialog yields an empty path. lpstrDefExt appends .pdf when the operator
  // types no extension, and the filter string ends with the literal's own terminator, which
  // supplies the required double null.
  return GetSaveFileNameW(&ofn) ? Narrow(file) : std::string();
}

}  // namespace qvcal::win32
