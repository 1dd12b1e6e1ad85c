// The window's side of the core's message seam on Windows: a worker's message is a real
// window message, sent to the window's handle with SendMessageW, so the worker waits until
// the window procedure has handled it (on the window's thread, in its message loop or in any
// modal loop that runs there). A message sent on the window's own thread is handled at once.
//
// Closing: BeginClosing makes every later message return 0 without being sent, and the window
// procedure answers the ones already on their way with 0 (it asks Closing()). The window's
// thread then ends the workers with RunServingSentMessages, which keeps answering the sends
// that workers are blocked in while the workers are joined; so neither side waits for the
// other and no port stays open.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "form/main_form_view.h"
#include "win32/windows_api.h"

namespace qvcal::win32 {

class TWin32WindowSink : public TFormSink {
 public:
  // A worker's error box, shown by the window's thread: LParam points to the UTF-8 text.
  static constexpr UINT kShowErrorBoxMessage = WM_APP + 1;

  // The window that handles every message; set before a worker starts.
  void Attach(HWND Window);
  HWND Window() const { return Wnd.load(std::memory_order_acquire); }

  intptr_t SendMessage(unsigned Msg, intptr_t WParam, intptr_t LParam) override;
  // An error box owned by the window, shown on the window's thread.
  void ShowErrorBox(const std::string& Text) override;

  void BeginClosing() override;
  bool Closing() const override { return ClosingFlag.load(std::memory_order_acquire); }

  // Runs Work on a thread of its own while the calling thread (the window's) answers the
  // messages sent to its windows, until Work has returned. An exception of Work is rethrown.
  static void RunServingSentMessages(const std::function<void()>& Work);

 private:
  std::atomic<HWND> Wnd{nullptr};
  std::atomic<DWORD> WindowThread{0};
  std::atomic<bool> ClosingFlag{false};
};

// The box of the whole program: title "Ошибка", the error icon, one OK button; modal to Owner.
void ShowErrorBoxOwnedBy(HWND Owner, const std::string& Text);

}  // namespace qvcal::win32
