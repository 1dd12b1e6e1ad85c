// The window's side of the core's message seam. Messages from worker threads run on the
// window's thread while the worker waits, like a synchronous window message; a message sent
// from the window's own thread is handled at once.
//
// Closing: once BeginClosing has run, no caller waits for the window any more. Workers that
// are waiting return at once (result 0) and later messages are dropped, so that the window's
// thread can join the workers without either side waiting for the other.
#pragma once

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "form/main_form_view.h"

namespace qvcal {

class TQtWindowSink : public TFormSink {
 public:
  using THandler = std::function<intptr_t(unsigned Msg, intptr_t WParam, intptr_t LParam)>;

  // Window: the object whose thread handles every message; it must outlive the sink.
  TQtWindowSink(QObject* Target, THandler OnMessage);

  intptr_t SendMessage(unsigned Msg, intptr_t WParam, intptr_t LParam) override;
  void ShowErrorBox(const std::string& Text) override;

  void BeginClosing() override;
  bool Closing() const override;

 private:
  // Runs Fn on the window's thread and waits for it; false (Fn not run) once closing.
  bool RunOnWindowThread(const std::function<intptr_t()>& Fn, intptr_t& Result);

  QObject* Window;
  THandler Handler;
  mutable std::mutex Lock;  // guards ClosingFlag and the state of calls in flight
  std::condition_variable CallDone;
  bool ClosingFlag = false;
};

}  // namespace qvcal
