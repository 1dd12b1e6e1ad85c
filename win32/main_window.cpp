#include "win32/main_window.h"

#include <commdlg.h>

#include <cstdlib>
#include <cwctype>

#include "discovery/protocol_determinate.h"
#include "form/form_layout.h"
#include "form/input_rules.h"
#include "form/main_form.h"
#include "win32/colours.h"
#include "win32/journal_dialog.h"
#include "win32/verify_dialog.h"
#include "win32/wide_text.h"

namespace qvcal::win32 {

namespace {

constexpr size_t Index(TControl C) {
  return static_cast<size_t>(C);
}

constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

LRESULT CALLBACK StressEditProcedure(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, UINT_PTR,
                                     DWORD_PTR) {
  if (Msg == WM_CHAR && WParam >= 0x20) {
    // The text as it would be after this character replaces the selection.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(Wnd)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(GetWindowTextW(Wnd, text.data(), static_cast<int>(text.size()))));
    DWORD from = 0, to = 0;
    SendMessageW(Wnd, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    // The window's input rule (form/input_rules.h): a decimal comma enters as a point.
    const wchar_t key =
        WParam < 0x80 ? static_cast<wchar_t>(MaxLoadKey(static_cast<char>(WParam))) : L'\0';
    if (key == L'\0') return 0;
    text.replace(from, to - from, 1, key);
    if (!FitsMaxLoadField(Narrow(text))) return 0;
    return DefSubclassProc(Wnd, Msg, key, LParam);
  }
  if (Msg == WM_PASTE) return 0;  // only typed characters pass the mask
  if (Msg == WM_NCDESTROY) RemoveWindowSubclass(Wnd, &StressEditProcedure, 1);
  return DefSubclassProc(Wnd, Msg, WParam, LParam);
}

}  // namespace

TMainWindow::TMainWindow() : FaceBrush(CreateSolidBrush(GetSysColor(COLOR_BTNFACE))) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  BigIcon.Reset(
      static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0)));
  SmallIcon.Reset(static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), 0)));
  RegisterClassOnce(kClassName, 0, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), BigIcon.Get(),
                    SmallIcon.Get());
  CreateBound(WS_EX_CONTROLPARENT, kClassName, Widen(TMainForm::kCaption).c_str(), kWindowStyle,
              CW_USEDEFAULT, CW_USEDEFAULT, kClientWidth, kClientHeight, nullptr, nullptr);
  Scale = TDpiScale::ForWindow(Handle());
  Fonts.Rescale(Scale);
  Rescale(Scale.Dpi(), nullptr);
  BuildControls();
  SetWindowSubclass(Item(TControl::StressEdit), &StressEditProcedure, 1, 0);
  Sink.Attach(Handle());
  Table->OnMouseDown = [this](int X, int Y) {
    if (Form) Form->TableMouseDown(X, Y);
  };
  Table->OnEditExit = [this] {
    if (Form) Form->TableEditExit();
  };
  Form = std::make_unique<TMainForm>(*this, Sink, TPortLists{});
  Table->SetModel(&Form->PointTable);
  Table->RepaintTable(false);
  BuildLabButtons();
}

TMainWindow::~TMainWindow() {
  CloseLabWindows();
  if (Form && !ShutDownDone) {
    ShutDownDone = true;
    TWin32WindowSink::RunServingSentMessages([this] { Form->Shutdown(); });
  }
  Form.reset();
}

HWND TMainWindow::ParentOf(TControl Control) const {
  const int parent = ControlParent(Control);
  return parent == kParentIsWindow ? Handle() : Controls[static_cast<size_t>(parent)];
}

void TMainWindow::Show(int CmdShow) {
  // Centred on the screen's work area.
  RECT window;
  GetWindowRect(Handle(), &window);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(Handle(), MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& area = monitor.rcWork;
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  SetWindowPos(Handle(), nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(Handle(), CmdShow);
  UpdateWindow(Handle());
}

void TMainWindow::Rescale(int Dpi, const RECT* Suggested) {
  // The window keeps its proportions and fits its monitor's work area (a 150 % screen of 768
  // pixels would otherwise hide the file buttons and the status bar below its edge).
  const int dpi = TDpiScale::FittedDpi(Handle(), Dpi, kClientWidth, kClientHeight, kWindowStyle,
                                       WS_EX_CONTROLPARENT);
  const RECT frame =
      TDpiScale(dpi).Frame(kClientWidth, kClientHeight, kWindowStyle, WS_EX_CONTROLPARENT);
  Scale = TDpiScale(dpi);
  Fonts.Rescale(Scale);
  if (Suggested) {
    SetWindowPos(Handle(), nullptr, Suggested->left, Suggested->top, frame.right - frame.left,
                 frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    SetWindowPos(Handle(), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (Item(TControl::Panel3)) {
    PlaceControls();
    ApplyFonts();
    InvalidateRect(Handle(), nullptr, TRUE);
  }
}

// --- the view ------------------------------------------------------------------------------

void TMainWindow::SetText(TControl Control, const std::string& Text) {
  const HWND wnd = Item(Control);
  if (!wnd) return;
  if (Control == TControl::CountControl) {
    // The up-down's position, which it writes into its buddy CountEdit (UDS_SETBUDDYINT).
    CountPosition = std::atoi(Text.c_str());
    Programmatic = true;
    SendMessageW(wnd, UDM_SETPOS32, 0, CountPosition);
    Programmatic = false;
    return;
  }
  Programmatic = true;
  SetWindowTextW(wnd, Widen(Text).c_str());
  Programmatic = false;
  if (Control == TControl::StaticText1 || Control == TControl::StaticText2) {
    InvalidateRect(wnd, nullptr, TRUE);
  }
  FitText(Control);
}

void TMainWindow::ApplyEnabled() {
  for (size_t i = 0; i < Controls.size(); ++i) {
    bool enabled = OwnEnabled[i];
    for (int p = ControlParent(static_cast<TControl>(i)); enabled && p != kParentIsWindow;
         p = ControlParent(static_cast<TControl>(p))) {
      enabled = OwnEnabled[static_cast<size_t>(p)];
    }
    if (Controls[i] && (IsWindowEnabled(Controls[i]) != FALSE) != enabled) {
      EnableWindow(Controls[i], enabled);
    }
  }
}

void TMainWindow::SetEnabled(TControl Control, bool Enabled) {
  OwnEnabled[Index(Control)] = Enabled;
  ApplyEnabled();
}

void TMainWindow::SetChecked(TControl Control, bool Checked) {
  const WPARAM state = Checked ? BST_CHECKED : BST_UNCHECKED;
  SendMessageW(Item(Control), BM_SETCHECK, state, 0);
  // Selecting one range clears the other, as the operator's click would.
  if (Checked && Control == TControl::Mode24) {
    SendMessageW(Item(TControl::RadioButton1), BM_SETCHECK, BST_UNCHECKED, 0);
  } else if (Checked && Control == TControl::RadioButton1) {
    SendMessageW(Item(TControl::Mode24), BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

void TMainWindow::SetVisible(TControl Control, bool Visible) {
  ShowWindow(Item(Control), Visible ? SW_SHOWNA : SW_HIDE);
}

void TMainWindow::SetItems(TControl Control, const std::vector<std::string>& Items) {
  const HWND combo = Item(Control);
  if (!combo) return;
  // The edit field keeps its text: the list is only what the drop-down offers.
  const std::wstring text = Widen(WindowText(combo));
  Programmatic = true;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (const std::string& item : Items) {
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(item).c_str()));
  }
  SetWindowTextW(combo, text.c_str());
  Programmatic = false;
}

void TMainWindow::SetPosition(TControl Control, int Position) {
  if (Control != TControl::CountControl) return;
  Programmatic = true;
  CountPosition = Position;
  SendMessageW(Item(Control), UDM_SETPOS32, 0, Position);  // the buddy edit follows
  Programmatic = false;
}

void TMainWindow::SetTop(TControl Control, int Top) {
  TRect& place = Design[Index(Control)];
  place = TRect{place.Left, Top, place.Right, Top + place.Height()};
  const RECT r = Scale(place);
  SetWindowPos(Item(Control), nullptr, r.left, r.top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TMainWindow::FocusControl(TControl Control) {
  SetFocus(Item(Control));
}

void TMainWindow::SetPanelText(int Panel, const std::string& Text) {
  if (Panel == 1) return;  // the lamp is drawn, not written
  const std::wstring text = Widen(Text);
  SendMessageW(Item(TControl::StatusBar), SB_SETTEXTW, static_cast<WPARAM>(Panel),
               reinterpret_cast<LPARAM>(text.c_str()));
  PlaceStatusPanels();
}

void TMainWindow::RepaintLamp() {
  const HWND bar = Item(TControl::StatusBar);
  RECT lamp;
  if (SendMessageW(bar, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&lamp))) {
    InvalidateRect(bar, &lamp, TRUE);
  }
  UpdateWindow(bar);
}

void TMainWindow::ShowProgress(int Value) {
  SendMessageW(Item(TControl::ProgressBar), PBM_SETPOS, static_cast<WPARAM>(Value), 0);
  // The window's thread is busy in the transfer: paint now rather than at the next loop.
  RedrawWindow(Item(TControl::DownloadPanel), nullptr, nullptr,
               RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  RedrawWindow(Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

bool TMainWindow::AskYesNo(const std::string& Title, const std::string& Text) {
  return MessageBoxW(Handle(), Widen(Text).c_str(), Widen(Title).c_str(),
                     MB_YESNO | MB_ICONQUESTION) == IDYES;
}

std::string TMainWindow::RunFileDialog(bool Save) {
  static const wchar_t kFilter[] = L"Таблица калибровки (*.trr)\0*.trr\0";
  std::wstring file(MAX_PATH * 4, L'\0');
  if (Save) lstrcpynW(file.data(), L"QV", static_cast<int>(file.size()));
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = Handle();
  ofn.lpstrFilter = kFilter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrDefExt = L"trr";
  // No overwrite prompt here: the form core asks before an existing file is replaced.
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER | OFN_HIDEREADONLY |
              (Save ? 0 : OFN_FILEMUSTEXIST);
  const BOOL chosen = Save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  if (!chosen) return {};
  file.resize(wcslen(file.c_str()));
  return Narrow(file);
}

std::string TMainWindow::RunOpenDialog() {
  return RunFileDialog(false);
}

std::string TMainWindow::RunSaveDialog() {
  return RunFileDialog(true);
}

namespace {

// Keyboard and mouse messages: what the operator did.
bool IsInputMessage(UINT Message) {
  return (Message >= WM_KEYFIRST && Message <= WM_KEYLAST) ||
         (Message >= WM_MOUSEFIRST && Message <= WM_MOUSELAST) ||
         (Message >= WM_NCMOUSEMOVE && Message <= WM_NCXBUTTONDBLCLK);
}

}  // namespace

void TMainWindow::ProcessPendingMessages() {
  // What is waiting now, once: the operator's input made during the operation is handled here
  // and dropped. Input made after it is left in the queue for the message loop: made from here
  // on, or while the operation's last box was closing (gone from the screen, the window enabled
  // again, while the system still took its time to end the box: about 1.3 s under Wine). A
  // click made as soon as a box has gone must act. A bounded number of messages, so that a
  // stream of new ones cannot hold the handler here.
  const DWORD started = GetTickCount();
  MSG msg;
  for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); ++i) {
    // Tick counts wrap: the difference, taken as signed, says which came later.
    if (IsInputMessage(msg.message) &&
        (static_cast<LONG>(msg.time - started) > 0 || MadeWhileBoxClosed(msg.time))) {
      break;
    }
    // The same message taken off the queue (the oldest of its kind for that window).
    const HWND from = msg.hwnd ? msg.hwnd : reinterpret_cast<HWND>(-1);
    if (!PeekMessageW(&msg, from, msg.message, msg.message, PM_REMOVE)) continue;
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (!IsDialogMessageW(Handle(), &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

void TMainWindow::PostClose() {
  PostMessageW(Handle(), WM_CLOSE, 0, 0);
}

void TMainWindow::RepaintTable(bool Now) {
  if (Table) Table->RepaintTable(Now);
}

void TMainWindow::ShowEditor(const TRect& Box, const std::string& Text) {
  Table->ShowEditor(Box, Text);
}

void TMainWindow::HideEditor() {
  Table->HideEditor();
}

std::string TMainWindow::EditorText() const {
  return Table->EditorText();
}

void TMainWindow::ShowErrorBox(const std::string& Text) {
  ShowErrorBoxOwnedBy(Handle(), Text);
}

// --- the operator's input ------------------------------------------------------------------

void TMainWindow::Command(int Id, int Code, HWND Control) {
  if (LabCommand(Id, Code)) return;
  // The dialog manager also sends IDOK and IDCANCEL (Enter and Escape): not a control's.
  if (!Form || Programmatic || Id < kFirstControlId || Id >= kFirstControlId + kControlCount) {
    return;
  }
  const auto control = static_cast<TControl>(Id - kFirstControlId);
  if (!Is(Control, control)) return;
  auto checked = [Control] { return SendMessageW(Control, BM_GETCHECK, 0, 0) == BST_CHECKED; };
  switch (control) {
    case TControl::ConBtn:
      if (Code == BN_CLICKED) Form->ConBtnClick(checked());
      break;
    case TControl::SetPortBox:
      if (Code == BN_CLICKED) Form->SetPortBoxClick(checked());
      break;
    case TControl::SetPortEdt:
      if (Code == CBN_EDITCHANGE) {
        Form->SetPortEdtChange(WindowText(Control));
      } else if (Code == CBN_SELCHANGE) {
        // The edit field takes the chosen item only after this notification.
        const LRESULT sel = SendMessageW(Control, CB_GETCURSEL, 0, 0);
        if (sel == CB_ERR) break;
        std::wstring item(static_cast<size_t>(SendMessageW(Control, CB_GETLBTEXTLEN, sel, 0)) + 1,
                          L'\0');
        item.resize(static_cast<size_t>(
            SendMessageW(Control, CB_GETLBTEXT, sel, reinterpret_cast<LPARAM>(item.data()))));
        Form->SetPortEdtChange(Narrow(item));
      }
      break;
    case TControl::StressEdit:
      if (Code == EN_CHANGE) Form->StressEditChange(WindowText(Control));
      break;
    case TControl::RadioButton1:
    case TControl::Mode24:
      if (Code == BN_CLICKED && checked()) Form->ModeClick(control == TControl::Mode24);
      break;
    case TControl::Download:
      if (Code == BN_CLICKED) Form->DownloadClick();
      break;
    case TControl::EraseTable:
      if (Code == BN_CLICKED) Form->EraseTableClick();
      break;
    case TControl::SetNull:
      if (Code == BN_CLICKED) Form->SetNullClick();
      break;
    case TControl::ResetNull:
      if (Code == BN_CLICKED) Form->ResetNullClick();
      break;
    case TControl::LoadBtn:
      if (Code == BN_CLICKED) Form->LoadBtnClick();
      break;
    case TControl::SaveBtn:
      if (Code == BN_CLICKED) Form->SaveBtnClick();
      break;
    default:
      break;
  }
}

void TMainWindow::UpDownScrolled() {
  const int position =
      static_cast<int>(SendMessageW(Item(TControl::CountControl), UDM_GETPOS32, 0, 0));
  // A press at a limit changes nothing, so it must not reset the operator's rows either.
  if (position == CountPosition || !Form) return;
  CountPosition = position;
  Form->CountControlClick(position);
}

void TMainWindow::DrawHeading(const DRAWITEMSTRUCT& Item) {
  // Centred, wrapped, opaque, with a flat line on the left, top and right edges.
  const HDC dc = Item.hDC;
  RECT r = Item.rcItem;
  FillRect(dc, &r, FaceBrush.Get());
  TPen line(CreatePen(PS_SOLID, 1, Colour(clBtnShadow)));
  {
    TSelect pen(dc, line.Get());
    MoveToEx(dc, r.left, r.bottom, nullptr);
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right - 1, r.top);
    LineTo(dc, r.right - 1, r.bottom);
  }
  std::wstring text = Widen(WindowText(Item.hwndItem));
  TSelect font(dc, Fonts.Get(10));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, Colour(clBlack));
  RECT box = r;
  InflateRect(&box, -Scale(1), 0);
  RECT measured = box;
  DrawTextW(dc, text.c_str(), -1, &measured, DT_CENTER | DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
  const int height = measured.bottom - measured.top;
  box.top += std::max(0L, (box.bottom - box.top - height) / 2);
  DrawTextW(dc, text.c_str(), -1, &box, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
}

bool TMainWindow::DrawItem(const DRAWITEMSTRUCT& Item) {
  if (Item.hwndItem == this->Item(TControl::StatusBar)) {
    if (Item.itemID == 1 && Form) {
      TBrush lamp(CreateSolidBrush(Colour(Form->LampColour())));
      FillRect(Item.hDC, &Item.rcItem, lamp.Get());
    }
    return true;
  }
  if (Is(Item.hwndItem, TControl::StaticText1) || Is(Item.hwndItem, TControl::StaticText2)) {
    DrawHeading(Item);
    return true;
  }
  return false;
}

void TMainWindow::Close() {
  if (Form && !ShutDownDone) {
    // A handler further down this thread's stack: the core posts the close again later.
    if (!Form->CloseQuery()) return;
    CloseLabWindows();
    ShutDownDone = true;
    // The workers are joined on a helper thread while this thread answers the messages they
    // may be blocked in sending (with 0: the sink is closing), so neither waits for the other.
    TWin32WindowSink::RunServingSentMessages([this] { Form->Shutdown(); });
  }
  DestroyWindow(Handle());
}

LRESULT TMainWindow::HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_RAW_VALUE:
    case WM_CONNECTED:
    case WM_DISCONNECTED:
    case WM_LINK_LOST:
    case WM_CURRENT_VALUE:
    case WM_DIALOG_WORKER:
      if (!Form || Sink.Closing()) return 0;
      return Form->HandleMessage(Msg, static_cast<intptr_t>(WParam), static_cast<intptr_t>(LParam));
    case TWin32WindowSink::kShowErrorBoxMessage:
      if (!Sink.Closing())
        ShowErrorBoxOwnedBy(Handle(), *reinterpret_cast<const std::string*>(LParam));
      return 0;
    case WM_COMMAND:
      Command(LOWORD(WParam), HIWORD(WParam), reinterpret_cast<HWND>(LParam));
      return 0;
    case WM_VSCROLL:
      if (reinterpret_cast<HWND>(LParam) == Item(TControl::CountControl)) {
        if (LOWORD(WParam) == SB_THUMBPOSITION) UpDownScrolled();
        return 0;
      }
      break;
    case WM_DRAWITEM:
      if (DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(LParam))) return TRUE;
      break;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(LParam) == Item(TControl::InDataStatic)) {
        SetBkColor(reinterpret_cast<HDC>(WParam), GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(FaceBrush.Get());
      }
      break;
    case WM_DPICHANGED:
      Rescale(HIWORD(WParam), reinterpret_cast<const RECT*>(LParam));
      return 0;
    case WM_CLOSE:
      Close();
      return 0;
    case kLabClosedMessage:
      LabClosed();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return TWindowObject::HandleMessage(Msg, WParam, LParam);
}

}  // namespace qvcal::win32
