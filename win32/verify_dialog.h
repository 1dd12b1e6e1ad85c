// The verification dialog on Windows: draws form/verify_dialog.h's model and forwards the
// operator's input to it; nothing else.
#pragma once

#include "form/verify_dialog.h"
#include "win32/lab_window.h"

namespace qvcal::win32 {

class TVerifyWindow : public TLabWindow {
 public:
  enum : int {
    kAsFound = 10,
    kAsLeft,
    kCycles,
    kTolerance,
    kCommand,
    kMeter,
    kPrompt,
    kPoints,
    kVerdict,
    kStart,
    kConfirm,
    kStop,
    kClose,
  };

  TVerifyWindow(HWND Parent, TDpiScale ParentScale, TMainForm& Form);

  TVerifyDialog Model;

 protected:
  void Command(int Id, int Code) override;
  bool CanClose() const override { return !Model.Running(); }

 private:
  void Refresh();
};

}  // namespace qvcal::win32
