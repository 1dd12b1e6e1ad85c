// The transmitter dialog on Windows: draws form/transmitter_dialog.h's model and forwards the
// operator's input to it; nothing else. Modal: RunModal keeps the window's messages (the
// transmitter's among them) flowing until the dialog is closed.
#pragma once

#include <string>

#include "form/transmitter_dialog.h"
#include "win32/lab_window.h"

namespace qvcal::win32 {

class TTransmitterWindow : public TLabWindow {
 public:
  // Enter and Escape reach the dialog as IDOK and IDCANCEL.
  enum : int {
    kOk = IDOK,
    kCancel = IDCANCEL,
    kSerial = 10,
    kModel,
    kCustomer,
    kOperator,
    kTemperature,
    kHumidity,
    kError,
    kFirstLabel = 30
  };

  TTransmitterWindow(HWND OwnerWnd, TDpiScale OwnerScale, TTransmitterDialog& Model);

  TTransmitterDialog& Model;

  // Until the dialog has closed; true when the operator accepted it.
  bool RunModal();

 protected:
  void Command(int Id, int Code) override;

 private:
  void Accept();
  // A condition field keeps only text that fits its input rule (form/input_rules.h).
  void KeepFitting(int Id);

  std::string Fitting[2];  // the temperature's and the humidity's text as last accepted
  bool Closed = false;
};

}  // namespace qvcal::win32
