// What the window's lab dialogs (verification, journal) follow of the main form while they are
// open: every live value, the transmitter going away, and the messages of their own workers,
// which reach the window's thread through the form's sink like the device objects' messages.
#pragma once

#include <cstdint>

#include "base/window_sink.h"

namespace qvcal {

// A dialog's worker (the force machine's command) reports through the form's sink with this
// message; WParam and LParam are the dialog's own.
inline constexpr unsigned WM_DIALOG_WORKER = WM_USER + 6;

class TLabObserver {
 public:
  virtual ~TLabObserver() = default;
  // A live reading in mA, on the window's thread, as the main window shows it.
  virtual void LiveValue(double Ma) = 0;
  // The transmitter is no longer connected (the link lost, the operator disconnected).
  virtual void DeviceGone() = 0;
  virtual void WorkerMessage(intptr_t WParam, intptr_t LParam) = 0;
};

}  // namespace qvcal
