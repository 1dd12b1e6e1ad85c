/*
 * Creates a panel window of its own class with a face-colour background, and passes its children's
 * notifications up to the top-level window.
 */
#include "win32/panel.h"

namespace qvcal::win32 {

TPanel::TPanel(HWND Parent, int Id, const RECT& Bounds) {
  RegisterClassOnce(kClassName, 0, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  CreateBound(WS_EX_CONTROLPARENT, kClassName, L"",
              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_GROUP, Bounds.left, Bounds.top,
              Bounds.right - Bounds.left, Bounds.bottom - Bounds.top, Parent,
              reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)));
}

LRESULT TPanel::HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_VSCROLL:
    case WM_HSCROLL:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
      // GA_ROOT skips every nested panel, so a control in Panel1 inside Panel3 still reaches the
      // main window, and that window's result goes back to the control.
      return SendMessageW(GetAncestor(Handle(), GA_ROOT), Msg, WParam, LParam);
    default:
      return TWindowObject::HandleMessage(Msg, WParam, LParam);
  }
}

}  // namespace qvcal::win32
