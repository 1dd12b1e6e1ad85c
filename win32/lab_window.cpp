/*
 * Base for the lab's popup dialogs. A derived class adds child controls with places in design
 * pixels and then calls Open. Open scales the controls to the owner's density, widens places whose
 * text would not fit, lowers the density until the dialog fits the monitor, and then positions and
 * shows the window. While the dialog is open its owner is disabled; Destroyed enables and
 * activates the owner again and calls OnClosed. SetText and SetLines change controls with
 * Programmatic set, so the notifications they cause never reach Command.
 */
#include "win32/lab_window.h"

#include <algorithm>
#include <vector>

#include "form/dialog_layout.h"
#include "win32/wide_text.h"

namespace qvcal::win32 {

namespace {

// Used both to create the window and in Open's frame and fit computations, so the size that Open
// asks for matches the real frame.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

std::wstring ClassOf(HWND Wnd) {
  wchar_t name[32] = {};
  GetClassNameW(Wnd, name, 32);
  return name;
}

}  // namespace

TLabWindow::TLabWindow(HWND OwnerWnd, TDpiScale OwnerScale, const std::string& Title, int Width,
                       int Height)
    : Owner(OwnerWnd),
      Scale(OwnerScale),
      Fonts(OwnerScale),
      DesignWidth(Width),
      DesignHeight(Height) {
  RegisterClassOnce(kClassName, 0, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  // Created at zero size and hidden; Open later gives it its size, place and visibility.
  CreateBound(kExStyle, kClassName, Widen(Title).c_str(), kStyle, 0, 0, 0, 0, Owner, nullptr);
  // Disabling the owner makes the dialog modal to it without running a modal loop of its own.
  EnableWindow(Owner, FALSE);
}

TLabWindow::~TLabWindow() {
  // Destroying the window runs Destroyed, which re-enables the owner; a window with no handle left
  // is skipped.
  if (Handle()) DestroyWindow(Handle());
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
      ExStyle, Class, Widen(Text).c_str(), WS_CHILD | WS_VISIBLE | Style, 0, 0, 0, 0, Handle(),
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), GetModuleHandleW(nullptr), nullptr);
  // Items are kept in the order they were created, and Open relies on its laid-out places
  // following that same order.
  Items.push_back({wnd, TRect{Left, Top, Left + Width, Top + Height}});
  return wnd;
}

int TLabWindow::NeededWidth(const TItem& Item) {
  const std::wstring text = Widen(WindowText(Item.Wnd));
  // A result of 0 means no extra width is needed, as for empty text and for every class other than
  // Button and Static.
  if (text.empty()) return 0;
  const std::wstring cls = ClassOf(Item.Wnd);
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(Item.Wnd, GWL_STYLE));
  const bool button = _wcsicmp(cls.c_str(), L"Button") == 0;
  if (!button && _wcsicmp(cls.c_str(), L"Static") != 0) return 0;
  int margin = Scale(1);
  if (button) {
    switch (style & BS_TYPEMASK) {
      case BS_AUTORADIOBUTTON:
      case BS_RADIOBUTTON:
      case BS_AUTOCHECKBOX:
      case BS_CHECKBOX:
        // The check mark or the circle, and the gap before the text.
        margin = GetSystemMetrics(SM_CXMENUCHECK) + Scale(6);
        break;
      default:
        margin = 2 * GetSystemMetrics(SM_CXEDGE) + Scale(8);  // the edges and some air
        break;
    }
  }
  const HDC dc = GetDC(Item.Wnd);
  if (!dc) return 0;
  const HGDIOBJ old = SelectObject(dc, Fonts.Get(kDialogFontHeight));
  SIZE line{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &line);
  int need = line.cx + margin;
  const int boxWidth = Scale(Item.Place.Right) - Scale(Item.Place.Left);
  const int boxHeight = Scale(Item.Place.Bottom) - Scale(Item.Place.Top);
  // A left-aligned static at least two text lines high counts as wrapping, so it can use its
  // height before it asks for more width.
  const bool wraps = !button && (style & SS_TYPEMASK) == SS_LEFT && boxHeight >= 2 * line.cy;
  if (wraps && need > boxWidth) {
    // A label of several lines: the narrowest width, from its own, whose lines fit its height.
    int width = boxWidth;
    // Tries widths in steps of 4 design pixels, starting from the box's width. For a 600 px label
    // needing 700 px on one line, it tries 600, 604 and so on, and stops at the first width whose
    // wrapped text fits the box.
    for (; width < need; width += Scale(4)) {
      RECT r{0, 0, width - margin, 0};
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
      if (r.bottom <= boxHeight && r.right <= width - margin) break;
    }
    // If no width short of the single-line width fits, the single-line width is kept.
    need = std::min(need, width);
  }
  SelectObject(dc, old);
  ReleaseDC(Item.Wnd, dc);
  // Otherwise the width is converted to design pixels. At 120 dpi a need of 250 gives (24000 +
  // 119) / 120 = 200, plus 1 is 201.
  if (need <= boxWidth) return 0;  // fits its design place
  // In design pixels, rounded up, and one more for the rounding of the places' edges.
  return (need * TDpiScale::kDesignDpi + Scale.Dpi() - 1) / Scale.Dpi() + 1;
}

void TLabWindow::Open() {
  std::vector<TRect> design;
  for (const TItem& item : Items) design.push_back(item.Place);
  TDialogPlaces laid;
  // Each pass sets the fonts at the trial density before measuring, because text widths, and with
  // them the widened layout, change with the fonts. The loop ends when FittedDpi returns no lower
  // density than the one it was given.
  for (int dpi = Scale.Dpi();;) {
    Scale = TDpiScale(dpi);
    Fonts.Rescale(Scale);
    for (const TItem& item : Items) {
      SendMessageW(item.Wnd, WM_SETFONT, reinterpret_cast<WPARAM>(Fonts.Get(kDialogFontHeight)),
                   FALSE);
    }
    std::vector<int> needed;
    for (const TItem& item : Items) needed.push_back(NeededWidth(item));
    // Built from the design places rather than from the previous pass's result, so widening does
    // not build up across passes.
    laid = WidenToTexts(design, needed, DesignWidth, DesignHeight);
    const int fitted = TDpiScale::FittedDpi(Owner, dpi, laid.Width, laid.Height, kStyle, kExStyle);
    if (fitted >= dpi) break;
    dpi = fitted;
  }
  for (size_t i = 0; i < Items.size(); ++i) {
    // Items and laid.Places share the order in which the controls were added.
    const RECT r = Scale(laid.Places[i]);
    SetWindowPos(Items[i].Wnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Over the owner's top left corner, moved into the work area where it would pass an edge.
  const RECT frame = Scale.Frame(laid.Width, laid.Height, kStyle, kExStyle);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  const RECT area = TDpiScale::WorkArea(Owner);
  RECT owner{};
  GetWindowRect(Owner, &owner);
  // The far edge is clamped first and the near edge second, so a dialog larger than the work area
  // keeps its top-left corner visible. With an area of 0..1920, a width of 700 and owner.left at
  // 1500 at 96 dpi, min(1520, 1220) gives 1220.
  const int x = std::max<int>(area.left, std::min<int>(owner.left + Scale(20), area.right - width));
  const int y = std::max<int>(area.top, std::min<int>(owner.top + Scale(40), area.bottom - height));
  SetWindowPos(Handle(), nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(Handle(), SW_SHOW);
}

void TLabWindow::SetText(int Id, const std::string& Text) {
  // Unchanged text is not set again, so Refresh can call this on every change without rewriting a
  // control.
  if (this->Text(Id) == Text) return;
  // The flag makes HandleMessage drop the change notification that setting the text causes.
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
  // A list that shrinks is rebuilt. A list that grows keeps its items when they match and has the
  // rest appended; any mismatch rebuilds it whole. With 3 shown and 5 given, the first 3 equal,
  // only items 3 and 4 are added.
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
  // Selected -1 clears the selection, and 0 or more selects that line. -2 leaves the selection
  // alone and scrolls the last line into view; values below -2 do neither.
  if (Selected >= -1) SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(Selected), 0);
  if (Selected == -2 && !Lines.empty()) {
    SendMessageW(list, LB_SETTOPINDEX, Lines.size() - 1, 0);
  }
  Programmatic = false;
}

LRESULT TLabWindow::HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_COMMAND:
      // Notifications caused by SetText or SetLines are swallowed here, so Command sees only the
      // operator's actions.
      if (!Programmatic) Command(LOWORD(WParam), HIWORD(WParam));
      return 0;
    case WM_CLOSE:
      // The close box closes the window only when CanClose agrees.
      if (CanClose()) Close();
      return 0;
    default:
      break;
  }
  return TWindowObject::HandleMessage(Msg, WParam, LParam);
}

}  // namespace qvcal::win32
