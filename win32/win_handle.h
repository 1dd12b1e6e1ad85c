// Owners of Win32 handles: each closes or frees its handle with the call that handle needs,
// once, when it goes out of scope. Move-only.
#pragma once

#include <utility>

#include "win32/windows_api.h"

namespace qvcal::win32 {

template <typename THandle, typename TTraits>
class TUniqueHandle {
 public:
  TUniqueHandle() = default;
  explicit TUniqueHandle(THandle Handle) : H(Handle) {}
  ~TUniqueHandle() { Reset(); }
  TUniqueHandle(TUniqueHandle&& Other) noexcept : H(std::exchange(Other.H, TTraits::Invalid())) {}
  TUniqueHandle& operator=(TUniqueHandle&& Other) noexcept {
    if (this != &Other) Reset(std::exchange(Other.H, TTraits::Invalid()));
    return *this;
  }
  TUniqueHandle(const TUniqueHandle&) = delete;
  TUniqueHandle& operator=(const TUniqueHandle&) = delete;

  THandle Get() const { return H; }
  explicit operator bool() const { return H != TTraits::Invalid(); }
  void Reset(THandle Handle = TTraits::Invalid()) {
    if (H != TTraits::Invalid()) TTraits::Close(H);
    H = Handle;
  }
  THandle Release() { return std::exchange(H, TTraits::Invalid()); }

 private:
  THandle H = TTraits::Invalid();
};

struct TKernelTraits {
  static HANDLE Invalid() { return nullptr; }
  static void Close(HANDLE H) { CloseHandle(H); }
};
// Fonts, brushes, bitmaps, pens.
template <typename T>
struct TGdiTraits {
  static T Invalid() { return nullptr; }
  static void Close(T H) { DeleteObject(H); }
};
struct TIconTraits {
  static HICON Invalid() { return nullptr; }
  static void Close(HICON H) { DestroyIcon(H); }
};
struct TMemoryDcTraits {
  static HDC Invalid() { return nullptr; }
  static void Close(HDC H) { DeleteDC(H); }
};
// A top-level or child window that its owner destroys itself (children of a destroyed parent
// are gone already; DestroyWindow on them would fail harmlessly, so they are not held here).
struct TWindowTraits {
  static HWND Invalid() { return nullptr; }
  static void Close(HWND H) {
    if (IsWindow(H)) DestroyWindow(H);
  }
};

struct THookTraits {
  static HHOOK Invalid() { return nullptr; }
  static void Close(HHOOK H) { UnhookWindowsHookEx(H); }
};

using TEvent = TUniqueHandle<HANDLE, TKernelTraits>;
using TFont = TUniqueHandle<HFONT, TGdiTraits<HFONT>>;
using TBrush = TUniqueHandle<HBRUSH, TGdiTraits<HBRUSH>>;
using TBitmap = TUniqueHandle<HBITMAP, TGdiTraits<HBITMAP>>;
using TPen = TUniqueHandle<HPEN, TGdiTraits<HPEN>>;
using TIcon = TUniqueHandle<HICON, TIconTraits>;
using TMemoryDc = TUniqueHandle<HDC, TMemoryDcTraits>;
using TWindow = TUniqueHandle<HWND, TWindowTraits>;
using THook = TUniqueHandle<HHOOK, THookTraits>;

// Selects an object into a device context for as long as it lives, then puts the old one back.
class TSelect {
 public:
  TSelect(HDC Context, HGDIOBJ Object) : Dc(Context), Old(SelectObject(Context, Object)) {}
  ~TSelect() { SelectObject(Dc, Old); }
  TSelect(const TSelect&) = delete;
  TSelect& operator=(const TSelect&) = delete;

 private:
  HDC Dc;
  HGDIOBJ Old;
};

// BeginPaint/EndPaint.
class TPaint {
 public:
  explicit TPaint(HWND Window) : Wnd(Window) { Dc = BeginPaint(Wnd, &Ps); }
  ~TPaint() { EndPaint(Wnd, &Ps); }
  TPaint(const TPaint&) = delete;
  TPaint& operator=(const TPaint&) = delete;
  HDC Get() const { return Dc; }
  const RECT& Area() const { return Ps.rcPaint; }

 private:
  HWND Wnd;
  PAINTSTRUCT Ps{};
  HDC Dc = nullptr;
};

// GetDC/ReleaseDC.
class TWindowDc {
 public:
  explicit TWindowDc(HWND Window) : Wnd(Window), Dc(GetDC(Window)) {}
  ~TWindowDc() { ReleaseDC(Wnd, Dc); }
  TWindowDc(const TWindowDc&) = delete;
  TWindowDc& operator=(const TWindowDc&) = delete;
  HDC Get() const { return Dc; }

 private:
  HWND Wnd;
  HDC Dc;
};

}  // namespace qvcal::win32
