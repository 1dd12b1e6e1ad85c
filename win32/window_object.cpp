/*
 * Binds each window of the program's classes to its C++ object through the window's user data.
 * CreateBound passes the object as the creation parameter, and the shared procedure stores it at
 * WM_NCCREATE and forwards every later message to HandleMessage. At WM_NCDESTROY the binding is
 * cleared, the last message is handled, and Destroyed is called. A destructor that finds its
 * window still alive unbinds it and then destroys it.
 */
#include "win32/window_object.h"

namespace qvcal::win32 {

TWindowObject::~TWindowObject() {
  if (Wnd) {
    // Unbind first, so that the messages of the destruction no longer reach this object.
    SetWindowLongPtrW(Wnd, GWLP_USERDATA, 0);
    DestroyWindow(Wnd);
  }
}

void TWindowObject::RegisterClassOnce(const wchar_t* ClassName, UINT Style, HBRUSH Background,
                                      HICON Icon, HICON SmallIcon) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // An already registered class is kept as it is; its procedure, brush and icons are not replaced.
  if (GetClassInfoExW(instance, ClassName, &existing)) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = Style;
  wc.lpfnWndProc = &TWindowObject::Procedure;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = Background;
  wc.hIcon = Icon;
  wc.hIconSm = SmallIcon;
  wc.lpszClassName = ClassName;
  RegisterClassExW(&wc);
}

HWND TWindowObject::CreateBound(DWORD ExStyle, const wchar_t* ClassName, const wchar_t* Title,
                                DWORD Style, int X, int Y, int Width, int Height, HWND Parent,
                                HMENU Id) {
  // Passing this as the creation parameter is what lets Procedure find the object at WM_NCCREATE.
  return CreateWindowExW(ExStyle, ClassName, Title, Style, X, Y, Width, Height, Parent, Id,
                         GetModuleHandleW(nullptr), this);
}

LRESULT TWindowObject::HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam) {
  return DefWindowProcW(Wnd, Msg, WParam, LParam);
}

LRESULT CALLBACK TWindowObject::Procedure(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  auto* self = reinterpret_cast<TWindowObject*>(GetWindowLongPtrW(Wnd, GWLP_USERDATA));
  // Messages that arrive before WM_NCCREATE, or that belong to a window created without an object,
  // find no object and go to DefWindowProcW.
  if (!self && Msg == WM_NCCREATE) {
    self = static_cast<TWindowObject*>(reinterpret_cast<CREATESTRUCTW*>(LParam)->lpCreateParams);
    if (self) {
      self->Wnd = Wnd;
      SetWindowLongPtrW(Wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
  }
  if (!self) return DefWindowProcW(Wnd, Msg, WParam, LParam);
  // The user data is cleared first, so nothing sent during the last handler reaches the object
  // again. Wnd stays set for that handler and is nulled before Destroyed, so Handle() is already
  // null there.
  if (Msg == WM_NCDESTROY) {
    SetWindowLongPtrW(Wnd, GWLP_USERDATA, 0);
    const LRESULT result = self->HandleMessage(Msg, WParam, LParam);
    self->Wnd = nullptr;
    self->Destroyed();
    return result;
  }
  return self->HandleMessage(Msg, WParam, LParam);
}

}  // namespace qvcal::win32
