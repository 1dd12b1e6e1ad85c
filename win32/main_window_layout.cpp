// The window's controls: places, sizes, captions, fonts, ranges and the tab order. Places are
// the form's, in pixels at 96 dpi within the parent's client area; PlaceControls scales them.

#include "win32/main_window.h"
#include "win32/wide_text.h"

namespace qvcal::win32 {

namespace {

struct TPlace {
  TControl Control;
  int Left, Top, Width, Height;
};

constexpr TPlace kPlaces[] = {
    {TControl::StaticText1, 9, 5, 80, 25},      {TControl::StaticText2, 93, 5, 72, 25},
    {TControl::PointTable, 10, 30, 184, 550},   {TControl::StatusBar, 0, 589, 432, 19},
    {TControl::Panel3, 203, 24, 221, 537},      {TControl::Panel1, 9, 5, 200, 65},
    {TControl::Label1, 24, 11, 78, 13},         {TControl::Label2, 24, 36, 68, 13},
    {TControl::StressEdit, 122, 8, 56, 21},     {TControl::CountEdit, 122, 35, 41, 21},
    {TControl::CountControl, 163, 35, 15, 21},  {TControl::ConBtn, 129, 96, 81, 21},
    {TControl::SetPortBox, 16, 99, 107, 17},    {TControl::SetPortEdt, 16, 96, 107, 21},
    {TControl::Panel2, 9, 131, 200, 57},        {TControl::Label3, 24, 8, 127, 13},
    {TControl::InDataStatic, 24, 27, 153, 17},  {TControl::RadioButton1, 54, 194, 113, 17},
    {TControl::Mode24, 54, 213, 113, 17},       {TControl::Image1, 16, 196, 32, 32},
    {TControl::DownloadPanel, 9, 236, 200, 57}, {TControl::Label4, 24, 8, 82, 13},
    {TControl::ProgressBar, 24, 27, 153, 16},   {TControl::Download, 9, 320, 176, 22},
    {TControl::EraseTable, 9, 348, 176, 22},    {TControl::SetNull, 9, 392, 176, 22},
    {TControl::ResetNull, 9, 420, 176, 22},     {TControl::LoadBtn, 9, 464, 176, 22},
    {TControl::SaveBtn, 9, 492, 176, 22},
};

// The status bar's panels: widths 160, 20, 55, 114; panel 1 (the lamp) is owner-drawn.
constexpr int kPanelWidths[] = {160, 20, 55, 114};
// The combo box's closed height is the form's; its list drops below it.
constexpr int kComboListHeight = 100;

constexpr size_t Index(TControl C) {
  return static_cast<size_t>(C);
}

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
constexpr DWORD kTabStop = WS_TABSTOP | WS_GROUP;

}  // namespace

HWND TMainWindow::CreateControl(TControl Control, const wchar_t* Class, const wchar_t* Text,
                                DWORD Style, DWORD ExStyle) {
  const int id = kFirstControlId + static_cast<int>(Control);
  const HWND wnd = CreateWindowExW(ExStyle, Class, Text, Style, 0, 0, 0, 0, ParentOf(Control),
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), nullptr);
  Controls[Index(Control)] = wnd;
  return wnd;
}

void TMainWindow::BuildControls() {
  for (const TPlace& p : kPlaces) {
    Design[Index(p.Control)] = TRect{p.Left, p.Top, p.Left + p.Width, p.Top + p.Height};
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
  SendMessageW(Item(TControl::StressEdit), EM_SETLIMITTEXT, 5, 0);
  Programmatic = true;
  SetWindowTextW(Item(TControl::StressEdit), Widen(TMainForm::kInitialStress).c_str());
  Programmatic = false;
  CreateControl(TControl::CountEdit, L"EDIT", L"5 ",
                kChild | kTabStop | ES_AUTOHSCROLL | ES_READONLY, WS_EX_CLIENTEDGE);
  SendMessageW(Item(TControl::CountEdit), EM_SETLIMITTEXT, 2, 0);
  CreateControl(TControl::CountControl, UPDOWN_CLASSW, L"",
                kChild | kTabStop | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS);
  SendMessageW(Item(TControl::CountControl), UDM_SETBUDDY,
               reinterpret_cast<WPARAM>(Item(TControl::CountEdit)), 0);
  SendMessageW(Item(TControl::CountControl), UDM_SETRANGE32, TMainForm::kCountMin,
               TMainForm::kCountMax);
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
  for (const std::string& name : TMainForm::DefaultPortNames()) {
    SendMessageW(Item(TControl::SetPortEdt), CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(Widen(name).c_str()));
  }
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
  for (HWND wnd : Controls) set(wnd, Fonts.Get(11));
  set(Item(TControl::StaticText1), Fonts.Get(10));
  set(Item(TControl::StaticText2), Fonts.Get(10));
  set(Item(TControl::SetPortBox), Fonts.Get(10));
  set(Item(TControl::ConBtn), Fonts.Get(11, true));
  set(Item(TControl::Download), Fonts.Get(11, true));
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
  int edges[4];
  int right = 0;
  for (int i = 0; i < 4; ++i) edges[i] = Scale(right += kPanelWidths[i]);
  SendMessageW(Item(TControl::StatusBar), SB_SETPARTS, 4, reinterpret_cast<LPARAM>(edges));
  SendMessageW(Item(TControl::StatusBar), SB_SETTEXTW, 1 | SBT_OWNERDRAW, 0);
  // The picture: the program's icon at 32 x 32 design pixels.
  PictureIcon.Reset(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1),
                                                  IMAGE_ICON, Scale(32), Scale(32), 0)));
  SendMessageW(Item(TControl::Image1), STM_SETICON, reinterpret_cast<WPARAM>(PictureIcon.Get()), 0);
  if (Table) Table->Rescale(Scale);
}

}  // namespace qvcal::win32
