/*
 * Delivers the core's messages and error boxes to the attached window, sending them across threads
 * when the caller is a worker. It also lets the window's thread join the workers while it keeps
 * answering their sends.
 */
#include "win32/window_sink_win32.h"

#include <exception>
#include <thread>

#include "win32/wide_text.h"
#include "win32/win_handle.h"

namespace qvcal::win32 {

void ShowErrorBoxOwnedBy(HWND Owner, const std::string& Text) {
  MessageBoxW(Owner, Widen(Text).c_str(), L"Ошибка", MB_OK | MB_ICONERROR);
}

void TWin32WindowSink::Attach(HWND Window) {
  // The thread id is stored before the handle, so a reader that sees the handle also sees its
  // thread.
  WindowThread.store(GetWindowThreadProcessId(Window, nullptr), std::memory_order_release);
  Wnd.store(Window, std::memory_order_release);
}

intptr_t TWin32WindowSink::SendMessage(unsigned Msg, intptr_t WParam, intptr_t LParam) {
  const HWND wnd = Window();
  if (Closing() || !wnd) return 0;
  // A window that is already gone makes SendMessageW return 0 at once.
  return SendMessageW(wnd, Msg, static_cast<WPARAM>(WParam), static_cast<LPARAM>(LParam));
}

void TWin32WindowSink::ShowErrorBox(const std::string& Text) {
  const HWND wnd = Window();
  if (Closing()) return;
  // With no window, or on the window's own thread, the box is shown directly. A worker instead
  // sends kShowErrorBoxMessage and blocks, so Text stays alive until the box has been handled.
  if (!wnd || GetCurrentThreadId() == WindowThread.load(std::memory_order_acquire)) {
    ShowErrorBoxOwnedBy(wnd, Text);
    return;
  }
  SendMessageW(wnd, kShowErrorBoxMessage, 0, reinterpret_cast<LPARAM>(&Text));
}

void TWin32WindowSink::BeginClosing() {
  ClosingFlag.store(true, std::memory_order_release);
}

void TWin32WindowSink::RunServingSentMessages(const std::function<void()>& Work) {
  // The event is manual-reset, so it stays signalled once Work has ended.
  TEvent done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      Work();
    } catch (...) {
      failure = std::current_exception();
    }
    SetEvent(done.Get());
  });
  const HANDLE wait = done.Get();
  for (;;) {
    const DWORD r = MsgWaitForMultipleObjectsEx(1, &wait, INFINITE, QS_SENDMESSAGE, 0);
    if (r != WAIT_OBJECT_0 + 1) break;  // done (or the wait failed: joining is all that is left)
    // Peeking delivers the messages that other threads sent to this thread's windows.
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace qvcal::win32
