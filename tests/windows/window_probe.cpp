// qvcal_probe.exe: reads the state of a running qvcal.exe from outside, the way an operator
// would see it, for the window test of scripts/test-windows.sh (the test drives the window
// with real mouse and keyboard input from xdotool; this program only looks).
//
//   qvcal_probe dump                 every control: name, enabled, visible, checked, text; the
//                                    status bar's panels; open message boxes and dialogs
//   qvcal_probe wait SECONDS TEXT... waits until every TEXT is a substring of one line of the
//                                    dump; exit 1 with the last dump after SECONDS
//   qvcal_probe gone SECONDS TEXT    waits until no line holds TEXT
//   qvcal_probe press TITLE CAPTION  presses the button CAPTION of the open lab dialog TITLE
//                                    (as a click does: BM_CLICK through its message queue)
//   qvcal_probe select TITLE INDEX   selects line INDEX of that dialog's list, as a click does
//   qvcal_probe fits                 every caption and status panel 0's text measured in the
//                                    window's font (Tahoma at the design height, scaled to the
//                                    window's density) against its control's width, and the
//                                    window against the work area; exit 1 when one is clipped
//   qvcal_probe labfits              the same for every caption of the open lab dialogs, and
//                                    every control inside its dialog, every dialog inside the
//                                    work area; exit 1 when one is not
//   qvcal_probe spot TITLE CAPTION   the screen point (x y) in the middle of the dialog's
//                                    control CAPTION, for a real mouse click there
//   qvcal_probe spot TITLE item N    the same for line N of the dialog's list
//
// Lines look like: Download enabled=1 visible=1 text="Загрузить таблицу"
//                  SetPortEdtItems items=COM1,COM5,COM7
//                  StatusPanel3 text="Таблица активна"
//                  box title="Ошибка" text="Невозможно записать таблицу"
// The form's header first: it names constants as Win32 macros do.
#include "form/dialog_layout.h"
#include "form/form_layout.h"
#include "form/main_form_view.h"
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFirstControlId = 100;  // the window's child identifiers: 100 + TControl

std::string Narrow(const std::wstring& Text) {
  if (Text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// Messages to the window answer only while its thread runs its message loop; while it is busy
// (a table transfer) the dump shows what needs none: enabled and visible states.
constexpr UINT kAnswerMs = 500;

std::wstring TextOf(HWND Wnd) {
  wchar_t buffer[512] = {};
  SendMessageTimeoutW(Wnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                      kAnswerMs, nullptr);
  return buffer;
}

std::wstring ClassOf(HWND Wnd) {
  wchar_t name[64] = {};
  GetClassNameW(Wnd, name, 64);
  return name;
}

// A status bar part's text lives in the window's process: read it through a buffer there.
std::wstring PanelText(HWND Bar, int Part) {
  DWORD pid = 0;
  GetWindowThreadProcessId(Bar, &pid);
  HANDLE process =
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) return L"?";
  constexpr SIZE_T kBytes = 512 * sizeof(wchar_t);
  void* remote = VirtualAllocEx(process, nullptr, kBytes, MEM_COMMIT, PAGE_READWRITE);
  std::wstring text;
  if (remote) {
    DWORD_PTR result = 0;
    wchar_t local[512] = {};
    if (SendMessageTimeoutW(Bar, SB_GETTEXTLENGTHW, static_cast<WPARAM>(Part), 0, SMTO_ABORTIFHUNG,
                            kAnswerMs, &result) &&
        LOWORD(result) < 511 &&
        SendMessageTimeoutW(Bar, SB_GETTEXTW, static_cast<WPARAM>(Part),
                            reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, kAnswerMs,
                            &result) &&
        ReadProcessMemory(process, remote, local, kBytes - sizeof(wchar_t), nullptr)) {
      text = local;
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  }
  CloseHandle(process);
  return text;
}

// A status bar part's rectangle, read through a buffer in the window's process like its text.
bool PanelRect(HWND Bar, int Part, RECT& Out) {
  DWORD pid = 0;
  GetWindowThreadProcessId(Bar, &pid);
  HANDLE process =
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) return false;
  bool read = false;
  void* remote = VirtualAllocEx(process, nullptr, sizeof(RECT), MEM_COMMIT, PAGE_READWRITE);
  if (remote) {
    DWORD_PTR result = 0;
    read = SendMessageTimeoutW(Bar, SB_GETRECT, static_cast<WPARAM>(Part),
                               reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, kAnswerMs,
                               &result) &&
           result && ReadProcessMemory(process, remote, &Out, sizeof(RECT), nullptr);
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  }
  CloseHandle(process);
  return read;
}

struct TBoxSearch {
  DWORD Pid;
  std::string* Out;
};

BOOL CALLBACK AddBox(HWND Wnd, LPARAM Param) {
  auto* search = reinterpret_cast<TBoxSearch*>(Param);
  DWORD pid = 0;
  GetWindowThreadProcessId(Wnd, &pid);
  if (pid != search->Pid || ClassOf(Wnd) != L"#32770" || !IsWindowVisible(Wnd)) return TRUE;
  const HWND text = GetDlgItem(Wnd, 0xFFFF);  // a message box's text
  *search->Out += "box title=\"" + Narrow(TextOf(Wnd)) + "\" text=\"" +
                  (text ? Narrow(TextOf(text)) : std::string()) + "\"\n";
  return TRUE;
}

// The lab dialogs (verification, journal) of the window's process, as top-level windows.
std::vector<HWND> LabWindows(DWORD Pid) {
  struct TSearch {
    DWORD Pid;
    std::vector<HWND> Found;
  } search{Pid, {}};
  EnumWindows(
      [](HWND Wnd, LPARAM Param) -> BOOL {
        auto* s = reinterpret_cast<TSearch*>(Param);
        DWORD pid = 0;
        GetWindowThreadProcessId(Wnd, &pid);
        if (pid == s->Pid && ClassOf(Wnd) == L"QvLabDialog" && IsWindowVisible(Wnd)) {
          s->Found.push_back(Wnd);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

std::vector<HWND> Children(HWND Parent) {
  std::vector<HWND> found;
  EnumChildWindows(
      Parent,
      [](HWND Child, LPARAM Param) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(Param)->push_back(Child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Lines like: lab "Поверка датчика" Button enabled=1 text="Начать"
//             lab "Журнал датчика" item 0 text="2026-12-17 ...  поверка — выполнено, годен"
void DumpLab(HWND Lab, std::string& Out) {
  const std::string title = "lab \"" + Narrow(TextOf(Lab)) + "\" ";
  Out += title + "open\n";
  for (const HWND child : Children(Lab)) {
    const std::wstring cls = ClassOf(child);
    Out += title + Narrow(cls) + " enabled=" + (IsWindowEnabled(child) ? "1" : "0");
    if (cls == L"Button") {
      DWORD_PTR state = 0;
      SendMessageTimeoutW(child, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &state);
      Out += std::string(" checked=") + (state == BST_CHECKED ? "1" : "0");
    }
    if (cls != L"ListBox") {
      Out += " text=\"" + Narrow(TextOf(child)) + "\"\n";
      continue;
    }
    DWORD_PTR count = 0;
    SendMessageTimeoutW(child, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &count);
    Out += " count=" + std::to_string(count) + "\n";
    for (DWORD_PTR k = 0; k < count && k < 200; ++k) {
      DWORD_PTR length = 0;
      SendMessageTimeoutW(child, LB_GETTEXTLEN, k, 0, SMTO_ABORTIFHUNG, kAnswerMs, &length);
      if (length >= 511) continue;
      wchar_t item[512] = {};
      SendMessageTimeoutW(child, LB_GETTEXT, k, reinterpret_cast<LPARAM>(item), SMTO_ABORTIFHUNG,
                          kAnswerMs, nullptr);
      Out += title + "item " + std::to_string(k) + " text=\"" + Narrow(item) + "\"\n";
    }
  }
}

HWND FindLab(const std::string& Title) {
  const HWND main = FindWindowW(L"QvMainFrm", nullptr);
  if (!main) return nullptr;
  DWORD pid = 0;
  GetWindowThreadProcessId(main, &pid);
  for (const HWND lab : LabWindows(pid)) {
    if (Narrow(TextOf(lab)) == Title) return lab;
  }
  return nullptr;
}

// The operator's click on a dialog's button or list line, posted to the dialog's thread as the
// control's own click would come (a click may open a question box: nothing here waits on it).
bool Press(const std::string& Title, const std::string& Caption) {
  const HWND lab = FindLab(Title);
  if (!lab) return false;
  for (const HWND child : Children(lab)) {
    if (ClassOf(child) == L"Button" && Narrow(TextOf(child)) == Caption) {
      if (!IsWindowEnabled(child)) return false;
      return PostMessageW(child, BM_CLICK, 0, 0) != 0;
    }
  }
  return false;
}

bool Select(const std::string& Title, int Index) {
  const HWND lab = FindLab(Title);
  if (!lab) return false;
  for (const HWND child : Children(lab)) {
    if (ClassOf(child) != L"ListBox") continue;
    SendMessageTimeoutW(child, LB_SETCURSEL, static_cast<WPARAM>(Index), 0, SMTO_ABORTIFHUNG,
                        kAnswerMs, nullptr);
    const WPARAM command = MAKEWPARAM(GetDlgCtrlID(child), LBN_SELCHANGE);
    return PostMessageW(lab, WM_COMMAND, command, reinterpret_cast<LPARAM>(child)) != 0;
  }
  return false;
}

std::string Dump() {
  const HWND main = FindWindowW(L"QvMainFrm", nullptr);
  if (!main) return "no window\n";
  const bool busy = !SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, nullptr);
  std::string out = busy ? "window busy" : "window text=\"" + Narrow(TextOf(main)) + "\"";
  RECT client;
  GetClientRect(main, &client);
  out += " client=" + std::to_string(client.right) + "x" + std::to_string(client.bottom) + "\n";
  for (int i = 0; i < qvcal::kControlCount; ++i) {
    const auto control = static_cast<qvcal::TControl>(i);
    // Controls sit in panels: search the whole tree.
    HWND wnd = GetDlgItem(main, kFirstControlId + i);
    if (!wnd) {
      struct TFind {
        int Id;
        HWND Found;
      } find{kFirstControlId + i, nullptr};
      EnumChildWindows(
          main,
          [](HWND Child, LPARAM Param) -> BOOL {
            auto* f = reinterpret_cast<TFind*>(Param);
            if (GetDlgCtrlID(Child) == f->Id && !f->Found) f->Found = Child;
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&find));
      wnd = find.Found;
    }
    out += qvcal::ControlName(control);
    if (!wnd) {
      out += " missing\n";
      continue;
    }
    out += std::string(" enabled=") + (IsWindowEnabled(wnd) ? "1" : "0");
    out += std::string(" visible=") + (IsWindowVisible(wnd) ? "1" : "0");
    if (busy) {
      out += "\n";
      continue;
    }
    if (ClassOf(wnd) == L"Button") {
      DWORD_PTR state = 0;
      SendMessageTimeoutW(wnd, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &state);
      out += std::string(" checked=") + (state == BST_CHECKED ? "1" : "0");
    }
    if (control == qvcal::TControl::ProgressBar) {
      DWORD_PTR pos = 0;
      SendMessageTimeoutW(wnd, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &pos);
      out += " position=" + std::to_string(pos);
    }
    if (control == qvcal::TControl::StatusBar) {
      out += "\n";
      for (int part = 0; part < 4; ++part) {
        if (part == 1) continue;  // the lamp: drawn, without text
        out += "StatusPanel" + std::to_string(part) + " text=\"" + Narrow(PanelText(wnd, part)) +
               "\"\n";
      }
      continue;
    }
    std::string items_line;
    if (control == qvcal::TControl::SetPortEdt) {
      // The drop-down's items (the combo box marshals CB_GETLBTEXT across processes).
      DWORD_PTR count = 0;
      SendMessageTimeoutW(wnd, CB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &count);
      std::string items;
      for (DWORD_PTR k = 0; k < count && k < 64; ++k) {
        wchar_t item[256] = {};
        DWORD_PTR length = 0;
        SendMessageTimeoutW(wnd, CB_GETLBTEXTLEN, k, 0, SMTO_ABORTIFHUNG, kAnswerMs, &length);
        if (length >= 255) continue;
        SendMessageTimeoutW(wnd, CB_GETLBTEXT, k, reinterpret_cast<LPARAM>(item), SMTO_ABORTIFHUNG,
                            kAnswerMs, nullptr);
        items += (k ? "," : "") + Narrow(item);
      }
      items_line = "SetPortEdtItems items=" + items + "\n";
    }
    out += " text=\"" + Narrow(TextOf(wnd)) + "\"\n" + items_line;
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(main, &pid);
  TBoxSearch search{pid, &out};
  EnumWindows(&AddBox, reinterpret_cast<LPARAM>(&search));
  if (!busy) {
    for (const HWND lab : LabWindows(pid)) DumpLab(lab, out);
  }
  return out;
}

void Print(const std::string& Text);

HWND FindControl(HWND Main, int Id) {
  struct TFind {
    int Id;
    HWND Found;
  } find{Id, nullptr};
  EnumChildWindows(
      Main,
      [](HWND Child, LPARAM Param) -> BOOL {
        auto* f = reinterpret_cast<TFind*>(Param);
        if (GetDlgCtrlID(Child) == f->Id && !f->Found) f->Found = Child;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&find));
  return find.Found;
}

bool Inside(const RECT& Inner, const RECT& Outer);
std::string Box(const RECT& R);

// The captions that must not be clipped, measured as the window draws them: with Tahoma at the
// design's height scaled to the window's density. Prints one line a caption; false when one
// is wider than its room (a check box's or radio button's room starts after its mark).
bool Fits() {
  const HWND main = FindWindowW(L"QvMainFrm", nullptr);
  if (!main) {
    Print("no window\n");
    return false;
  }
  const UINT dpi = GetDpiForWindow(main);
  RECT client;
  GetClientRect(main, &client);
  const int scaled = MulDiv(qvcal::kClientHeight, static_cast<int>(dpi), 96);
  // The window may have shrunk to fit its screen: measure at its own scale.
  const int height = client.bottom;
  bool all = true;
  const HDC dc = GetDC(main);
  for (const qvcal::TControl control :
       {qvcal::TControl::Label1, qvcal::TControl::Label2, qvcal::TControl::Label3,
        qvcal::TControl::Label4, qvcal::TControl::SetPortBox, qvcal::TControl::RadioButton1,
        qvcal::TControl::Mode24}) {
    const HWND wnd = FindControl(main, kFirstControlId + static_cast<int>(control));
    if (!wnd) continue;
    const qvcal::TControlDesign& d = qvcal::ControlDesign(control);
    const int fontHeight = MulDiv(d.FontHeight, height, qvcal::kClientHeight);
    const HFONT font = CreateFontW(-fontHeight, 0, 0, 0, d.Bold ? FW_BOLD : FW_NORMAL, 0, 0, 0,
                                   DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    const HGDIOBJ old = SelectObject(dc, font);
    const std::wstring text = TextOf(wnd);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    DeleteObject(font);
    RECT box;
    GetClientRect(wnd, &box);
    const bool mark = control == qvcal::TControl::SetPortBox ||
                      control == qvcal::TControl::RadioButton1 ||
                      control == qvcal::TControl::Mode24;
    const int room = box.right - (mark ? GetSystemMetrics(SM_CXMENUCHECK) + 3 : 0);
    const bool fits = size.cx <= room;
    all = all && fits;
    Print(std::string(fits ? "fits " : "clipped ") + qvcal::ControlName(control) +
          " text=" + std::to_string(size.cx) + " room=" + std::to_string(room) + "\n");
  }
  // Status panel 0's text (the port's words) within its panel; the status bar pads a text by
  // a few pixels on its left.
  const HWND bar =
      FindControl(main, kFirstControlId + static_cast<int>(qvcal::TControl::StatusBar));
  const std::wstring panel = bar ? PanelText(bar, 0) : std::wstring();
  RECT part{};
  if (!panel.empty() && PanelRect(bar, 0, part)) {
    const int fontHeight = MulDiv(qvcal::kDefaultFontHeight, height, qvcal::kClientHeight);
    const HFONT font = CreateFontW(-fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                                   0, 0, L"Tahoma");
    const HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, panel.c_str(), static_cast<int>(panel.size()), &size);
    SelectObject(dc, old);
    DeleteObject(font);
    constexpr int kPanelPadding = 4;
    const int room = part.right - part.left - kPanelPadding;
    const bool fits = size.cx <= room;
    all = all && fits;
    Print(std::string(fits ? "fits " : "clipped ") + "StatusPanel0 \"" + Narrow(panel) +
          "\" text=" + std::to_string(size.cx) + " room=" + std::to_string(room) + "\n");
  }
  ReleaseDC(main, dc);
  // The whole window, frame and caption included, within the screen's work area.
  RECT frame;
  GetWindowRect(main, &frame);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), &monitor);
  const bool onScreen = Inside(frame, monitor.rcWork);
  all = all && onScreen;
  Print(std::string(onScreen ? "inside" : "OUTSIDE") + " the work area: " + Box(frame) + " in " +
        Box(monitor.rcWork) + "\n");
  Print("dpi=" + std::to_string(dpi) + " client=" + std::to_string(client.right) + "x" +
        std::to_string(client.bottom) + " design_at_dpi_height=" + std::to_string(scaled) + "\n");
  return all;
}

// The factor the window is drawn at: its client height against the design's (the window may
// have shrunk below its screen's density to fit the work area). The dialogs take the same.
double WindowFactor(HWND Main) {
  RECT client;
  GetClientRect(Main, &client);
  return static_cast<double>(client.bottom) / qvcal::kClientHeight;
}

bool Inside(const RECT& Inner, const RECT& Outer) {
  return Inner.left >= Outer.left && Inner.top >= Outer.top && Inner.right <= Outer.right &&
         Inner.bottom <= Outer.bottom;
}

std::string Box(const RECT& R) {
  return std::to_string(R.left) + "," + std::to_string(R.top) + "-" + std::to_string(R.right) +
         "," + std::to_string(R.bottom);
}

// Every caption of the open lab dialogs measured with Tahoma at the dialogs' design height
// scaled as the window is: one line a control; false when a text is clipped (a label of
// several lines: when its wrapped lines pass its height), a control passes its dialog's client
// area, or a dialog passes the work area.
bool LabFits() {
  const HWND main = FindWindowW(L"QvMainFrm", nullptr);
  if (!main) {
    Print("no window\n");
    return false;
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(main, &pid);
  const std::vector<HWND> labs = LabWindows(pid);
  if (labs.empty()) {
    Print("no lab dialog open\n");
    return false;
  }
  const double factor = WindowFactor(main);
  const int fontHeight = static_cast<int>(qvcal::kDialogFontHeight * factor + 0.5);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), &monitor);
  bool all = true;
  for (const HWND lab : labs) {
    const std::string title = "lab \"" + Narrow(TextOf(lab)) + "\" ";
    RECT frame;
    GetWindowRect(lab, &frame);
    const bool onScreen = Inside(frame, monitor.rcWork);
    all = all && onScreen;
    Print(title + (onScreen ? "inside" : "OUTSIDE") + " the work area: " + Box(frame) + " in " +
          Box(monitor.rcWork) + "\n");
    RECT client;
    GetClientRect(lab, &client);
    const HDC dc = GetDC(lab);
    const HFONT font = CreateFontW(-fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                                   0, 0, L"Tahoma");
    const HGDIOBJ old = SelectObject(dc, font);
    for (const HWND child : Children(lab)) {
      RECT box;
      GetWindowRect(child, &box);
      MapWindowPoints(nullptr, lab, reinterpret_cast<POINT*>(&box), 2);
      const bool inside = Inside(box, client);
      const std::wstring cls = ClassOf(child);
      const std::wstring text = TextOf(child);
      std::string line = title + Narrow(cls) + " \"" + Narrow(text) + "\" at " + Box(box);
      bool fits = true;
      if (!text.empty() && (cls == L"Button" || cls == L"Static")) {
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE));
        const DWORD type = style & BS_TYPEMASK;
        const bool mark =
            cls == L"Button" && (type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON ||
                                 type == BS_AUTOCHECKBOX || type == BS_CHECKBOX);
        const int room = (box.right - box.left) - (mark ? GetSystemMetrics(SM_CXMENUCHECK) + 3 : 0);
        const int height = box.bottom - box.top;
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        if (cls == L"Static" && (style & SS_TYPEMASK) == SS_LEFT && height >= 2 * size.cy) {
          RECT wrapped{0, 0, room, 0};
          DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &wrapped,
                    DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
          fits = wrapped.bottom <= height && wrapped.right <= room;
          line += " lines=" + std::to_string(wrapped.bottom) + " height=" + std::to_string(height);
        } else {
          fits = size.cx <= room;
          line += " text=" + std::to_string(size.cx) + " room=" + std::to_string(room);
        }
      }
      all = all && fits && inside;
      Print((fits && inside ? "fits " : inside ? "clipped " : "outside ") + line + "\n");
    }
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(lab, dc);
  }
  Print("dpi=" + std::to_string(GetDpiForWindow(main)) + " factor=" + std::to_string(factor) +
        "\n");
  return all;
}

// The screen point in the middle of a dialog's button or label CAPTION, or of line Index of
// its list (Caption "item"): where an operator's click on it lands.
bool Spot(const std::string& Title, const std::string& Caption, int Index) {
  const HWND lab = FindLab(Title);
  if (!lab) return false;
  for (const HWND child : Children(lab)) {
    RECT box;
    GetWindowRect(child, &box);
    POINT at{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    if (Caption == "item") {
      if (ClassOf(child) != L"ListBox") continue;
      DWORD_PTR top = 0, height = 0;
      SendMessageTimeoutW(child, LB_GETTOPINDEX, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &top);
      SendMessageTimeoutW(child, LB_GETITEMHEIGHT, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &height);
      POINT origin{0, 0};
      ClientToScreen(child, &origin);
      const int row = Index - static_cast<int>(top);
      if (row < 0 || height == 0) return false;
      at = POINT{origin.x + 20,
                 origin.y + row * static_cast<int>(height) + static_cast<int>(height) / 2};
      if (at.y >= box.bottom) return false;  // scrolled out of sight
    } else if (Narrow(TextOf(child)) != Caption) {
      continue;
    }
    Print(std::to_string(at.x) + " " + std::to_string(at.y) + "\n");
    return true;
  }
  return false;
}

bool Holds(const std::string& Dump, const std::string& Text) {
  size_t start = 0;
  while (start < Dump.size()) {
    size_t end = Dump.find('\n', start);
    if (end == std::string::npos) end = Dump.size();
    if (Dump.compare(start, end - start, Text) == 0 ||
        Dump.substr(start, end - start).find(Text) != std::string::npos) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

void Print(const std::string& Text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), Text.data(), static_cast<DWORD>(Text.size()), &written,
            nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The window's own pixels, at any density: a probe that the system scales would measure
  // another window than the operator sees.
  using TSetContext = BOOL(WINAPI*)(HANDLE);
  if (const auto setContext = reinterpret_cast<TSetContext>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")))) {
    setContext(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));  // per monitor, version 2
  } else {
    SetProcessDPIAware();
  }
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Narrow(argv[i]));
  if (args.size() == 1 && args[0] == "fits") return Fits() ? 0 : 1;
  if (args.size() == 1 && args[0] == "labfits") return LabFits() ? 0 : 1;
  if (args.size() == 3 && args[0] == "spot") return Spot(args[1], args[2], 0) ? 0 : 1;
  if (args.size() == 4 && args[0] == "spot" && args[2] == "item") {
    return Spot(args[1], "item", std::atoi(args[3].c_str())) ? 0 : 1;
  }
  if (args.size() == 1 && args[0] == "dump") {
    Print(Dump());
    return 0;
  }
  if (args.size() == 3 && args[0] == "press") return Press(args[1], args[2]) ? 0 : 1;
  if (args.size() == 3 && args[0] == "select") {
    return Select(args[1], std::atoi(args[2].c_str())) ? 0 : 1;
  }
  if (args.size() >= 3 && (args[0] == "wait" || args[0] == "gone")) {
    const bool wantGone = args[0] == "gone";
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(static_cast<int>(std::atof(args[1].c_str()) * 1000));
    std::string last;
    for (;;) {
      last = Dump();
      bool ok = true;
      for (size_t i = 2; i < args.size() && ok; ++i) ok = Holds(last, args[i]) != wantGone;
      if (ok) return 0;
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // polling, with a deadline
    }
    Print("qvcal_probe: not seen in time:");
    for (size_t i = 2; i < args.size(); ++i) Print(" [" + args[i] + "]");
    Print("\nlast state of the window:\n" + last);
    return 1;
  }
  Print(
      "usage: qvcal_probe dump | fits | labfits | spot TITLE CAPTION | spot TITLE item N | "
      "press TITLE CAPTION | select TITLE INDEX | wait SECONDS "
      "TEXT... | gone SECONDS TEXT\n");
  return 2;
}
