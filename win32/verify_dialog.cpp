/*
 * Builds the verification window's controls from the model's current texts and settings, sends
 * each control's change or click to the model, and redraws the window from the model whenever the
 * model reports a change. The edits write the model on each EN_CHANGE, so the model holds what the
 * operator typed, while Refresh only reads from the model. Closing is refused while a run is
 * going, both from the Close button and through CanClose.
 */
#include "win32/verify_dialog.h"

namespace qvcal::win32 {

TVerifyWindow::TVerifyWindow(HWND Parent, TDpiScale ParentScale, TMainForm& Form)
    : TLabWindow(Parent, ParentScale, TVerifyDialog::kTitle, 560, 450), Model(Form) {
  const DWORD tab = WS_TABSTOP;
  Add(0, L"STATIC", TVerifyDialog::kRunLabel, SS_LEFT, 10, 12, 200, 18);
  // WS_GROUP starts the radio group, so the two auto radio buttons exclude each other; the
  // WS_GROUP on the cycles edit ends that group.
  Add(kAsFound, L"BUTTON", TVerifyDialog::kAsFound, tab | BS_AUTORADIOBUTTON | WS_GROUP, 220, 10,
      150, 20);
  Add(kAsLeft, L"BUTTON", TVerifyDialog::kAsLeft, tab | BS_AUTORADIOBUTTON, 380, 10, 170, 20);
  Add(0, L"STATIC", TVerifyDialog::kCyclesLabel, SS_LEFT, 10, 40, 200, 18);
  Add(kCycles, L"EDIT", Model.CyclesText, tab | ES_AUTOHSCROLL | WS_GROUP, 220, 37, 60, 22,
      WS_EX_CLIENTEDGE);
  Add(0, L"STATIC", TVerifyDialog::kToleranceLabel, SS_LEFT, 10, 68, 200, 18);
  Add(kTolerance, L"EDIT", Model.ToleranceText, tab | ES_AUTOHSCROLL, 220, 65, 60, 22,
      WS_EX_CLIENTEDGE);
  Add(0, L"STATIC", TVerifyDialog::kCommandLabel, SS_LEFT, 10, 96, 200, 32);
  Add(kCommand, L"EDIT", Model.LoadCommand, tab | ES_AUTOHSCROLL, 220, 93, 330, 22,
      WS_EX_CLIENTEDGE);
  Add(0, L"STATIC", TVerifyDialog::kMeterLabel, SS_LEFT, 10, 126, 200, 32);
  Add(kMeter, L"EDIT", Model.MeterAddress, tab | ES_AUTOHSCROLL, 220, 123, 330, 22,
      WS_EX_CLIENTEDGE);
  // The prompt, point list and verdict start empty; the first Refresh below fills them.
  Add(kPrompt, L"STATIC", "", SS_LEFT | SS_NOPREFIX, 10, 162, 540, 36);
  Add(kPoints, L"LISTBOX", "", LBS_NOINTEGRALHEIGHT | LBS_NOSEL | WS_VSCROLL | WS_HSCROLL, 10, 202,
      540, 160, WS_EX_CLIENTEDGE);
  Add(kVerdict, L"STATIC", "", SS_LEFT | SS_NOPREFIX, 10, 368, 540, 40);
  Add(kStart, L"BUTTON", TVerifyDialog::kStart, tab | BS_PUSHBUTTON, 10, 416, 120, 26);
  Add(kConfirm, L"BUTTON", TVerifyDialog::kConfirm, tab | BS_PUSHBUTTON, 140, 416, 150, 26);
  Add(kStop, L"BUTTON", TVerifyDialog::kStop, tab | BS_PUSHBUTTON, 300, 416, 120, 26);
  Add(kClose, L"BUTTON", TVerifyDialog::kClose, tab | BS_PUSHBUTTON, 430, 416, 120, 26);
  // The button that matches the model's AsFound is checked by hand, because creation leaves both
  // radio buttons unchecked.
  SendMessageW(Control(Model.AsFound ? kAsFound : kAsLeft), BM_SETCHECK, BST_CHECKED, 0);
  // The callback is installed before the first Refresh, so every later model change redraws the
  // window.
  Model.OnChanged = [this] { Refresh(); };
  Refresh();
  Open();
}

void TVerifyWindow::Command(int Id, int Code) {
  switch (Id) {
    case kAsFound:
    case kAsLeft:
      // Only the clicked button reports BN_CLICKED, so AsFound becomes true for the first button
      // and false for the second.
      if (Code == BN_CLICKED) Model.AsFound = Id == kAsFound;
      break;
    case kCycles:
      // Each keystroke copies the whole edit text into the model.
      if (Code == EN_CHANGE) Model.CyclesText = Text(kCycles);
      break;
    case kTolerance:
      if (Code == EN_CHANGE) Model.ToleranceText = Text(kTolerance);
      break;
    case kCommand:
      if (Code == EN_CHANGE) Model.LoadCommand = Text(kCommand);
      break;
    case kMeter:
      if (Code == EN_CHANGE) Model.MeterAddress = Text(kMeter);
      break;
    case kStart:
      if (Code == BN_CLICKED) Model.StartClick();
      break;
    case kConfirm:
      if (Code == BN_CLICKED) Model.ConfirmClick();
      break;
    case kStop:
      if (Code == BN_CLICKED) Model.StopClick();
      break;
    case kClose:
      // CanClose is false while the model is running, so a click that still arrives then does
      // nothing.
      if (Code == BN_CLICKED && CanClose()) Close();
      break;
    default:
      break;
  }
}

void TVerifyWindow::Refresh() {
  for (int id : {kAsFound, kAsLeft, kCycles, kTolerance, kCommand, kMeter}) {
    // The six settings controls are locked or freed together.
    Enable(id, Model.SettingsEnabled());
  }
  Enable(kStart, Model.StartEnabled());
  Enable(kConfirm, Model.ConfirmEnabled());
  Enable(kStop, Model.StopEnabled());
  // This matches CanClose: closing is possible only when no run is going.
  Enable(kClose, !Model.Running());
  SetText(kPrompt, Model.Prompt());
  SetText(kVerdict, Model.Verdict());
  SetLines(kPoints, Model.Lines());
}

}  // namespace qvcal::win32
