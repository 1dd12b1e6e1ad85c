#include "win32/lab_window.h"

#include <vector>

#include "win32/wide_text.h"

namespace qvcal::win32 {

TLabWindow::TLabWindow(HWND OwnerWnd, const std::string& Title, int Width, int Height)
    : Owner(OwnerWnd), Scale(TDpiScale::ForWindow(OwnerWnd)) {
  RegisterClassOnce(kClassName, 0, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  RECT r{0, 0, Scale(Width), Scale(Height)};
  AdjustWindowRectEx(&r, style, FALSE, WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT);
  RECT owner{};
  GetWindowRect(Owner, &owner);
  const int w = r.right - r.left, h = r.bottom - r.top;
  CreateBound(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kClassName, Widen(Title).c_str(), style,
              owner.left + 20, owner.top + 40, w, h, Owner, nullptr);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  metrics.lfMessageFont.lfHeight = -Scale(12);
  Font = CreateFontIndirectW(&metrics.lfMessageFont);
  EnableWindow(Owner, FALSE);
}

TLabWindow::~TLabWindow() {
  if (Handle()) DestroyWindow(Handle());
  if (Font) DeleteObject(Font);
}

void TLabWindow::Close() {
  if (Handle()) DestroyWindow(Handle());
}

void TLabWindow::Destroyed() {
  // Before the window goes, so that the owner comes back to the front.
  EnableWindow(Owner, TRUE);
  SetActiveWindow(Owner);
  if (OnClosed) OnClosed();
}

HWND TLabWindow::Add(int Id, const wchar_t* Class, const std::string& Text, DWORD Style, int Left,
                     int Top, int Width, int Height, DWORD ExStyle) {
  const HWND wnd = CreateWindowExW(
      ExStyle, Class, Widen(Text).c_str(), WS_CHILD | WS_VISIBLE | Style, Scale(Left), Scale(Top),
      Scale(Width), Scale(Height), Handle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)),
      GetModuleHandleW(nullptr), nullptr);
  SendMessageW(wnd, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
  return wnd;
}

void TLabWindow::SetText(int Id, const std::string& Text) {
  if (this->Text(Id) == Text) return;
  Programmatic = true;
  SetWindowTextW(Control(Id), Widen(Text).c_str());
  Programmatic = false;
}

void TLabWindow::Enable(int Id, bool Enabled) {
  EnableWindow(Control(Id), Enabled ? TRUE : FALSE);
}

std::string TLabWindow::Text(int Id) const {
  return WindowText(Control(Id));
}

void TLabWindow::SetLines(int Id, const std::vector<std::string>& Lines, int Selected) {
  const HWND list = Control(Id);
  Programmatic = true;
  const auto count = static_cast<size_t>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  if (count > Lines.size()) SendMessageW(list, LB_RESETCONTENT, 0, 0);
  bool same = count <= Lines.size();
  for (size_t i = 0; same && i < count; ++i) {
    std::wstring item(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
    item.resize(static_cast<size_t>(
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
    same = Narrow(item) == Lines[i];
  }
  if (!same) SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (size_t i = static_cast<size_t>(SendMessageW(list, LB_GETCOUNT, 0, 0)); i < Lines.size();
       ++i) {
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(Lines[i]).c_str()));
  }
  if (Selected >= -1) SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(Selected), 0);
  if (Selected == -2 && !Lines.empty()) {
    SendMessageW(list, LB_SETTOPINDEX, Lines.size() - 1, 0);
  }
  Programmatic = false;
}

LRESULT TLabWindow::HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_COMMAND:
      if (!Programmatic) Command(LOWORD(WParam), HIWORD(WParam));
      return 0;
    case WM_CLOSE:
      if (CanClose()) Close();
      return 0;
    default:
      break;
  }
  return TWindowObject::HandleMessage(Msg, WParam, LParam);
}

}  // namespace qvcal::win32
