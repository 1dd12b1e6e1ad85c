// The core's only way to the operator window: synchronous messages and modal error boxes.
//
// Workers report with SendMessage and wait until the window's handler has returned, exactly
// like a synchronous window message. The window, the command-line tool and the tests each
// implement the sink; nothing in the core shows or prints anything itself.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace qvcal {

inline constexpr unsigned WM_USER = 0x0400;
inline constexpr unsigned WM_RAW_VALUE = WM_USER + 1;      // wParam: first-family output code
inline constexpr unsigned WM_CONNECTED = WM_USER + 2;      // wParam: 0
inline constexpr unsigned WM_DISCONNECTED = WM_USER + 3;   // wParam: 0
inline constexpr unsigned WM_LINK_LOST = WM_USER + 4;      // wParam: carries nothing
inline constexpr unsigned WM_CURRENT_VALUE = WM_USER + 5;  // wParam: second family, microamperes

// Progress of a table transfer: the chunk the transmitter asks for next, 0..15.
using TProgressEvent = std::function<void(int)>;

class TWindowSink {
 public:
  virtual ~TWindowSink() = default;
  // Blocks the caller until the window has handled the message; returns the handler's result.
  // Called from worker threads and from the window's own thread.
  virtual intptr_t SendMessage(unsigned Msg, intptr_t WParam, intptr_t LParam) = 0;
  // A modal box with the title "Ошибка", the error icon and one OK button, no owner window.
  virtual void ShowErrorBox(const std::string& Text) = 0;
};

// The port that discovery hands to a first-family device: written by discovery's worker,
// read by the device's worker, so both sides go through one lock.
class TPortInfo {
 public:
  void Set(const std::string& Caption, const std::string& Path) {
    std::lock_guard<std::mutex> lock(Mutex);
    PortCaption = Caption;
    PortPath = Path;
  }
  std::string Caption() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return PortCaption;
  }
  std::string Path() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return PortPath;
  }

 private:
  mutable std::mutex Mutex;  // guards both strings
  std::string PortCaption;   // port name plus " (reg)", " (dos)" or " (manual)"
  std::string PortPath;      // the platform's device path of the port
};

}  // namespace qvcal
