// The main window's lab buttons (form/form_layout.h) and the dialog windows they open.
#include "form/form_layout.h"
#include "form/main_form.h"
#include "win32/journal_dialog.h"
#include "win32/main_window.h"
#include "win32/transmitter_dialog.h"
#include "win32/verify_dialog.h"
#include "win32/wide_text.h"

namespace qvcal::win32 {

namespace {

// Pairs a button's design (caption and place) with the control id that its WM_COMMAND carries.
struct TLabButtonOf {
  const TLabButton* Design;
  int Id;
};

constexpr TLabButtonOf kLabButtons[] = {
    {&kTransmitterButton, TMainWindow::kTransmitterButtonId},
    {&kVerifyButton, TMainWindow::kVerifyButtonId},
    {&kJournalButton, TMainWindow::kJournalButtonId},
};

}  // namespace

void TMainWindow::BuildLabButtons() {
  for (const TLabButtonOf& b : kLabButtons) {
    // The button is created at zero size; PlaceLabButtons then gives it its font and scaled place.
    CreateWindowExW(0, L"BUTTON", Widen(b.Design->Caption).c_str(),
                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, Handle(),
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(b.Id)), GetModuleHandleW(nullptr),
                    nullptr);
  }
  PlaceLabButtons();
}

void TMainWindow::PlaceLabButtons() {
  for (const TLabButtonOf& b : kLabButtons) {
    const HWND wnd = GetDlgItem(Handle(), b.Id);
    // A button that failed to be created is skipped.
    if (!wnd) continue;
    // Font and place are both taken from the current Scale and Fonts, so this can be run again
    // whenever they change.
    SendMessageW(wnd, WM_SETFONT, reinterpret_cast<WPARAM>(Fonts.Get(11)), FALSE);
    SetWindowPos(wnd, nullptr, Scale(b.Design->Left), Scale(b.Design->Top), Scale(b.Design->Width),
                 Scale(b.Design->Height), SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

bool TMainWindow::RunTransmitterDialog(TTransmitterDialog& Dialog) {
  // Over the lab dialog that asked (verification, journal) when one did.
  HWND owner = GetActiveWindow();
  // The active window is used as owner only when its root owner is the main window; any other
  // window, or none, falls back to the main window.
  if (!owner || GetAncestor(owner, GA_ROOTOWNER) != Handle()) owner = Handle();
  TTransmitterWindow window(owner, Scale, Dialog);
  return window.RunModal();
}

bool TMainWindow::LabCommand(int Id, int Code) {
  // Ids that are not lab buttons return false so that the caller handles them; lab-button ids
  // always count as handled, even when they are ignored.
  if (Id != kVerifyButtonId && Id != kJournalButtonId && Id != kTransmitterButtonId) return false;
  // Ignored while the form is missing or busy, or while a verification or journal window is open,
  // so at most one of those two windows exists at a time.
  if (Code != BN_CLICKED || !Form || Form->Busy() || VerifyWin || JournalWin) return true;
  if (Id == kTransmitterButtonId) {
    // The transmitter dialog runs modally, so its model only needs to live on the stack for this
    // call.
    TTransmitterDialog model(*Form);
    RunTransmitterDialog(model);
  } else if (Id == kVerifyButtonId) {
    // This window stays open after the method returns; its OnClosed posts kLabClosedMessage so
    // that LabClosed frees it later.
    VerifyWin = std::make_unique<TVerifyWindow>(Handle(), Scale, *Form);
    // Destroyed later, from the message loop: the window is still inside its own message.
    VerifyWin->OnClosed = [this] { PostMessageW(Handle(), kLabClosedMessage, 0, 0); };
  } else {
    JournalWin = std::make_unique<TJournalWindow>(Handle(), Scale, *Form);
    JournalWin->OnClosed = [this] { PostMessageW(Handle(), kLabClosedMessage, 0, 0); };
  }
  return true;
}

void TMainWindow::LabClosed() {
  // Frees only a lab window whose handle is already gone.
  if (VerifyWin && !VerifyWin->Handle()) VerifyWin.reset();
  if (JournalWin && !JournalWin->Handle()) JournalWin.reset();
}

void TMainWindow::CloseLabWindows() {
  // Resetting runs the lab window's destructor, which destroys its window if it still has a
  // handle.
  VerifyWin.reset();
  JournalWin.reset();
}

}  // namespace qvcal::win32
