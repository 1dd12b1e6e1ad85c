// A window of one of the program's own classes, bound to the C++ object that handles its
// messages. Each class has one window procedure, which finds the object in the window's user
// data and forwards every message to HandleMessage. The object outlives its window: it is
// unbound at WM_NCDESTROY, after which Handle() is null.
#pragma once

#include "win32/windows_api.h"

namespace qvcal::win32 {

class TWindowObject {
 public:
  TWindowObject() = default;
  virtual ~TWindowObject();
  TWindowObject(const TWindowObject&) = delete;
  TWindowObject& operator=(const TWindowObject&) = delete;

  HWND Handle() const { return Wnd; }

 protected:
  // Registers ClassName for this process once (later calls do nothing).
  static void RegisterClassOnce(const wchar_t* ClassName, UINT Style, HBRUSH Background,
                                HICON Icon = nullptr, HICON SmallIcon = nullptr);
  // Creates the window and binds it to this object before its first message is handled.
  HWND CreateBound(DWORD ExStyle, const wchar_t* ClassName, const wchar_t* Title, DWORD Style,
                   int X, int Y, int Width, int Height, HWND Parent, HMENU Id);
  // Every message of the window; the default is DefWindowProcW.
  virtual LRESULT HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam);
  // The window is about to go (WM_NCDESTROY): the last message it gets.
  virtual void Destroyed() {}

 private:
  static LRESULT CALLBACK Procedure(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  HWND Wnd = nullptr;
};

}  // namespace qvcal::win32
