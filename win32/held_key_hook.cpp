#include "win32/held_key_hook.h"

#include <cwchar>

#include "form/held_key.h"

namespace qvcal::win32 {

namespace {

// Bit 30 of a key message: the key was down before this message (an auto-repeat).
constexpr LPARAM kPreviouslyDown = LPARAM{1} << 30;

// WM_KEYDOWN carries the key, WM_CHAR the character: for these three keys both are the same
// code ('\r', ESC, ' ').
static_assert(VK_RETURN == L'\r' && VK_ESCAPE == 0x1B && VK_SPACE == L' ');
TDialogKey DialogKey(const MSG& Msg) {
  if (Msg.message != WM_KEYDOWN && Msg.message != WM_CHAR) return TDialogKey::Other;
  switch (Msg.wParam) {
    case VK_RETURN:
      return TDialogKey::Return;
    case VK_ESCAPE:
      return TDialogKey::Escape;
    case VK_SPACE:
      return TDialogKey::Space;
    default:
      return TDialogKey::Other;
  }
}

// Message boxes and the file dialogs are of the dialog class; the operator window is not.
bool InDialog(HWND Wnd) {
  const HWND root = Wnd ? GetAncestor(Wnd, GA_ROOT) : nullptr;
  wchar_t name[16] = {};
  return root && GetClassNameW(root, name, 16) > 0 && std::wcscmp(name, L"#32770") == 0;
}

// The window's thread only: its last box's closing, as tick counts.
DWORD DialogInputTime = 0;
DWORD DialogGoneTime = 0;
bool DialogGoneSeen = false;

bool IsInput(UINT Message) {
  return (Message >= WM_KEYFIRST && Message <= WM_KEYLAST) ||
         (Message >= WM_MOUSEFIRST && Message <= WM_MOUSELAST);
}

LRESULT CALLBACK HeldKeyProcedure(int Code, WPARAM WParam, LPARAM LParam) {
  if (Code == HC_ACTION && WParam == PM_REMOVE) {
    MSG& msg = *reinterpret_cast<MSG*>(LParam);
    if (IsInput(msg.message) && InDialog(msg.hwnd)) {
      DialogInputTime = msg.time;
      DialogGoneSeen = false;
    }
    if (DialogIgnoresKey(DialogKey(msg), (msg.lParam & kPreviouslyDown) != 0) &&
        InDialog(msg.hwnd)) {
      msg.message = WM_NULL;
    }
  }
  return CallNextHookEx(nullptr, Code, WParam, LParam);
}

LRESULT CALLBACK BoxCloseProcedure(int Code, WPARAM WParam, LPARAM LParam) {
  if (Code == HCBT_DESTROYWND && InDialog(reinterpret_cast<HWND>(WParam))) {
    DialogGoneTime = GetTickCount();
    DialogGoneSeen = true;
  }
  return CallNextHookEx(nullptr, Code, WParam, LParam);
}

}  // namespace

THook InstallBoxCloseHook() {
  return THook(SetWindowsHookExW(WH_CBT, &BoxCloseProcedure, nullptr, GetCurrentThreadId()));
}

bool MadeWhileBoxClosed(DWORD Time) {
  return DialogGoneSeen && static_cast<LONG>(Time - DialogInputTime) > 0 &&
         static_cast<LONG>(Time - DialogGoneTime) <= 0;
}

THook InstallHeldKeyHook() {
  return THook(SetWindowsHookExW(WH_GETMESSAGE, &HeldKeyProcedure, nullptr, GetCurrentThreadId()));
}

}  // namespace qvcal::win32
