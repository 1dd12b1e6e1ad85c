// The window's controls: places, sizes, captions and fonts from the form's design
// (form/form_layout.h, pixels at 96 dpi within the parent's client area, which PlaceControls
// scales), ranges and the tab order.

#include "form/form_layout.h"
#include "form/input_rules.h"
#include "form/main_form.h"
#include "win32/main_window.h"
#include "win32/wide_text.h"

namespace qvcal::win32 {

namespace {

// The combo box's closed height is the form's; its list drops below it.
constexpr int kComboListHeight = 100;

constexpr size_t Index(TControl C) {
  return static_cast<size_t>(C);
}

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
constexpr DWORD kTabStop = WS_TABSTOP | WS_GROUP;

}  // namespace

HWND TMainWindow::CreateControl(TControl Control, const wchar_t* Class, const wchar_t*, DWORD Style,
                                DWORD ExStyle) {
  const int id = kFirstControlId + static_cast<int>(Control);
  const std::wstring caption = Widen(ControlDesign(Control).Caption);
  const HWND wnd = CreateWindowExW(
      ExStyle, Class, caption.c_str(), Style, 0, 0, 0, 0, ParentOf(Control),
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  Controls[Index(Control)] = wnd;
  return wnd;
}

void TMainWindow::BuildControls() {
  for (int i = 0; i < kControlCount; ++i) {
    Design[static_cast<size_t>(i)] = ControlDesign(static_cast<TControl>(i)).Place;
  }
  OwnEnabled.fill(true);
  auto panel = [this](TControl Control) {
    Panels.push_back(std::make_unique<TPanel>(
        ParentOf(Control), kFirstControlId + static_cast<int>(Control), RECT{0, 0, 0, 0}));
    Controls[Index(Control)] = Panels.back()->Handle();
  };
  auto button = [this](TControl Control, const wchar_t* Text) {
    CreateControl(Control, L"BUTTON", Text, kChild | kTabStop | BS_PUSHBUTTON);
  };

  // Creation order is the tab order: on the window the two headings, then Panel3; in Panel3
  // Panel1, Panel2, the buttons, the range, the files, the progress panel and the port; in
  // Panel1 the load, the count and its up-down. The speed button and the picture take no focus.
  CreateControl(TControl::StaticText1, L"STATIC", L"Силозадающая установка", kChild | SS_OWNERDRAW);
  CreateControl(TControl::StaticText2, L"STATIC", L"Выходной ток", kChild | SS_OWNERDRAW);
  panel(TControl::Panel3);
  panel(TControl::Panel1);
  CreateControl(TControl::Label1, L"STATIC", L"Макс. нагрузка",
                kChild | SS_LEFTNOWORDWRAP | SS_NOPREFIX);
  CreateControl(TControl::Label2, L"STATIC", L"Кол-во точек",
                kChild | SS_LEFTNOWORDWRAP | SS_NOPREFIX);
  CreateControl(TControl::StressEdit, L"EDIT", L"", kChild | kTabStop | ES_AUTOHSCROLL,
                WS_EX_CLIENTEDGE);
  SendMessageW(Item(TControl::StressEdit), EM_SETLIMITTEXT, kMaxLoadLength, 0);
  Programmatic = true;
  SetWindowTextW(Item(TControl::StressEdit), Widen(TMainForm::kInitialStress).c_str());
  Programmatic = false;
  CreateControl(TControl::CountEdit, L"EDIT", L"5 ",
                kChild | kTabStop | ES_AUTOHSCROLL | ES_READONLY, WS_EX_CLIENTEDGE);
  SendMessageW(Item(TControl::CountEdit), EM_SETLIMITTEXT, kCountLength, 0);
  CreateControl(TControl::CountControl, UPDOWN_CLASSW, L"",
                kChild | kTabStop | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS);
  SendMessageW(Item(TControl::CountControl), UDM_SETBUDDY,
               reinterpret_cast<WPARAM>(Item(TControl::CountEdit)), 0);
  SendMessageW(Item(TControl::CountControl), UDM_SETRANGE32, kCountMin, kCountMax);
  SendMessageW(Item(TControl::CountControl), UDM_SETPOS32, 0, TMainForm::kInitialCount);
  CountPosition = TMainForm::kInitialCount;

  panel(TControl::Panel2);
  CreateControl(TControl::Label3, L"STATIC", L"Выходное значение (mA)",
                kChild | SS_LEFTNOWORDWRAP | SS_NOPREFIX);
  CreateControl(TControl::InDataStatic, L"STATIC", L"",
                kChild | SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, WS_EX_STATICEDGE);

  button(TControl::Download, L"Загрузить таблицу");
  button(TControl::SetNull, L"Установить ноль");
  button(TControl::ResetNull, L"Сбросить ноль");
  button(TControl::EraseTable, L"Удалить таблицу");
  CreateControl(TControl::RadioButton1, L"BUTTON", L"Режим 4..20 (mA)",
                kChild | kTabStop | BS_AUTORADIOBUTTON);
  CreateControl(TControl::Mode24, L"BUTTON", L"Режим 0..24 (mA)",
                kChild | WS_TABSTOP | BS_AUTORADIOBUTTON);
  SendMessageW(Item(TControl::Mode24), BM_SETCHECK, BST_CHECKED, 0);
  button(TControl::SaveBtn, L"Сохранить в файл");
  button(TControl::LoadBtn, L"Загрузить из файла");

  panel(TControl::DownloadPanel);
  CreateControl(TControl::Label4, L"STATIC", L"Запись таблицы",
                kChild | SS_LEFTNOWORDWRAP | SS_NOPREFIX);
  CreateControl(TControl::ProgressBar, PROGRESS_CLASSW, L"", kChild);
  SendMessageW(Item(TControl::ProgressBar), PBM_SETRANGE32, 0, TMainForm::kProgressMax);
  SendMessageW(Item(TControl::ProgressBar), PBM_SETPOS, 0, 0);

  CreateControl(TControl::SetPortBox, L"BUTTON", L"Указать порт",
                kChild | kTabStop | BS_AUTOCHECKBOX);
  CreateControl(
      TControl::SetPortEdt, L"COMBOBOX", L"",
      WS_CHILD | WS_CLIPSIBLINGS | kTabStop | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL);
  // The core fills the list with the machine's ports; the box starts with the first name.
  SendMessageW(Item(TControl::SetPortEdt), CB_ADDSTRING, 0,
               reinterpret_cast<LPARAM>(Widen(TMainForm::DefaultPortNames().front()).c_str()));
  SendMessageW(Item(TControl::SetPortEdt), CB_SETCURSEL, 0, 0);

  // A speed button that stays down: a push-like check box that never takes the focus.
  CreateControl(TControl::ConBtn, L"BUTTON", L"Связь",
                kChild | WS_GROUP | BS_AUTOCHECKBOX | BS_PUSHLIKE);
  CreateControl(TControl::Image1, L"STATIC", L"", kChild | WS_GROUP | SS_ICON | SS_REALSIZEIMAGE);

  CreateControl(TControl::StatusBar, STATUSCLASSNAMEW, L"",
                kChild | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER);

  Table = std::make_unique<TPointTableControl>(
      Handle(), kFirstControlId + static_cast<int>(TControl::PointTable), Scale, Fonts);
  Controls[Index(TControl::PointTable)] = Table->Handle();
  PlaceControls();
  ApplyFonts();
}

void TMainWindow::ApplyFonts() {
  auto set = [](HWND Control, HFONT Font) {
    SendMessageW(Control, WM_SETFONT, reinterpret_cast<WPARAM>(Font), TRUE);
  };
  for (int i = 0; i < kControlCount; ++i) {
    const TControlDesign& d = ControlDesign(static_cast<TControl>(i));
    set(Controls[static_cast<size_t>(i)], Fonts.Get(d.FontHeight, d.Bold));
  }
  set(Item(TControl::StatusBar), Fonts.Get(kDefaultFontHeight));
  for (int i = 0; i < kControlCount; ++i) FitText(static_cast<TControl>(i));
  PlaceStatusPanels();
}

namespace {

// The width of Text in Font, in device pixels.
int TextWidth(HWND Wnd, HFONT Font, const std::wstring& Text) {
  if (Text.empty()) return 0;
  const HDC dc = GetDC(Wnd);
  if (!dc) return 0;
  const HGDIOBJ old = SelectObject(dc, Font);
  SIZE size{};
  GetTextExtentPoint32W(dc, Text.c_str(), static_cast<int>(Text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(Wnd, dc);
  return size.cx;
}

}  // namespace

void TMainWindow::FitText(TControl Control) {
  const HWND wnd = Item(Control);
  if (!wnd) return;
  int margin = 0;
  switch (Control) {
    case TControl::Label1:
    case TControl::Label2:
    case TControl::Label3:
    case TControl::Label4:
      margin = Scale(1);
      break;
    case TControl::SetPortBox:
    case TControl::RadioButton1:
    case TControl::Mode24:
      // The check mark or the circle, and the gap before the text.
      margin = GetSystemMetrics(SM_CXMENUCHECK) + Scale(6);
      break;
    default:
      return;
  }
  const TControlDesign& d = ControlDesign(Control);
  const int text = TextWidth(wnd, Fonts.Get(d.FontHeight, d.Bold), Widen(WindowText(wnd)));
  RECT place = Scale(Design[Index(Control)]);
  const int width = FittedWidth(place.right - place.left, text, margin);
  RECT parent{};
  GetClientRect(GetParent(wnd), &parent);
  SetWindowPos(wnd, nullptr, 0, 0, std::min<int>(width, parent.right - place.left),
               place.bottom - place.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TMainWindow::PlaceStatusPanels() {
  const HWND bar = Item(TControl::StatusBar);
  if (!bar) return;
  std::array<int, kStatusPanelCount> text{};
  for (int i = 0; i < kStatusPanelCount; ++i) {
    if (i == 1) continue;  // the lamp
    const auto length = LOWORD(SendMessageW(bar, SB_GETTEXTLENGTHW, static_cast<WPARAM>(i), 0));
    std::wstring panel(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(bar, SB_GETTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(panel.data()));
    panel.resize(length);
    // Measured in device pixels, compared in design pixels (rounded up).
    const int width = TextWidth(bar, Fonts.Get(kDefaultFontHeight), panel);
    text[static_cast<size_t>(i)] = width > 0 ? Scale.ToDesign(width) + 1 : 0;
  }
  // A panel's borders and the status bar's own padding on both sides of the text.
  const std::array<int, kStatusPanelCount> edges = StatusPanelEdges(text, 8);
  int parts[kStatusPanelCount];
  for (int i = 0; i < kStatusPanelCount; ++i) parts[i] = Scale(edges[static_cast<size_t>(i)]);
  SendMessageW(bar, SB_SETPARTS, kStatusPanelCount, reinterpret_cast<LPARAM>(parts));
  SendMessageW(bar, SB_SETTEXTW, 1 | SBT_OWNERDRAW, 0);
}

void TMainWindow::PlaceControls() {
  for (size_t i = 0; i < Controls.size(); ++i) {
    const auto control = static_cast<TControl>(i);
    const RECT r = Scale(Design[i]);
    int height = r.bottom - r.top;
    if (control == TControl::SetPortEdt) height = Scale(Design[i].Height() + kComboListHeight);
    SetWindowPos(Controls[i], nullptr, r.left, r.top, r.right - r.left, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The combo box's closed height follows its font; make its edit field the form's height.
  SendMessageW(Item(TControl::SetPortEdt), CB_SETITEMHEIGHT, static_cast<WPARAM>(-1),
               Scale(Design[Index(TControl::SetPortEdt)].Height() - 6));
  PlaceStatusPanels();
  // The picture: the program's icon at 32 x 32 design pixels.
  PictureIcon.Reset(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1),
                                                  IMAGE_ICON, Scale(32), Scale(32), 0)));
  SendMessageW(Item(TControl::Image1), STM_SETICON, reinterpret_cast<WPARAM>(PictureIcon.Get()), 0);
  if (Table) Table->Rescale(Scale);
  PlaceLabButtons();
}

}  // namespace qvcal::win32
