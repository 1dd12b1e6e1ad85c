// The main window's two lab buttons (form/lab_buttons.h) and the dialog windows they open.
#include "form/lab_buttons.h"

#include "form/main_form.h"
#include "win32/journal_dialog.h"
#include "win32/main_window.h"
#include "win32/verify_dialog.h"
#include "win32/wide_text.h"

namespace qvcal::win32 {

void TMainWindow::BuildLabButtons() {
  for (const TLabButton* b : {&kVerifyButton, &kJournalButton}) {
    const int id = b == &kVerifyButton ? kVerifyButtonId : kJournalButtonId;
    const HWND wnd = CreateWindowExW(0, L"BUTTON", Widen(b->Caption).c_str(),
                                     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
                                     Handle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                     GetModuleHandleW(nullptr), nullptr);
    (b == &kVerifyButton ? VerifyBtn : JournalBtn) = wnd;
  }
  PlaceLabButtons();
}

void TMainWindow::PlaceLabButtons() {
  for (const TLabButton* b : {&kVerifyButton, &kJournalButton}) {
    const HWND wnd = b == &kVerifyButton ? VerifyBtn : JournalBtn;
    if (!wnd) continue;
    SendMessageW(wnd, WM_SETFONT, reinterpret_cast<WPARAM>(Fonts.Get(11)), FALSE);
    SetWindowPos(wnd, nullptr, Scale(b->Left), Scale(b->Top), Scale(b->Width), Scale(b->Height),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

bool TMainWindow::LabCommand(int Id, int Code) {
  if (Id != kVerifyButtonId && Id != kJournalButtonId) return false;
  if (Code != BN_CLICKED || !Form || Form->Busy() || VerifyWin || JournalWin) return true;
  if (Id == kVerifyButtonId) {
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
  if (VerifyWin && !VerifyWin->Handle()) VerifyWin.reset();
  if (JournalWin && !JournalWin->Handle()) JournalWin.reset();
}

void TMainWindow::CloseLabWindows() {
  VerifyWin.reset();
  JournalWin.reset();
}

}  // namespace qvcal::win32
