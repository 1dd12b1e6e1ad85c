// A plain panel without bevel that holds controls: it paints the face colour and passes its
// controls' notifications (commands, notifications, owner drawing, colours, scrolling) on to
// the top-level window, which handles every control of the form in one place. Keyboard
// navigation descends into it (WS_EX_CONTROLPARENT).
#pragma once

#include "win32/window_object.h"
#include "win32/windows_api.h"

namespace qvcal::win32 {

class TPanel : public TWindowObject {
 public:
  static constexpr const wchar_t* kClassName = L"QvPanel";
  TPanel(HWND Parent, int Id, const RECT& Bounds);

 protected:
  LRESULT HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam) override;
};

}  // namespace qvcal::win32
