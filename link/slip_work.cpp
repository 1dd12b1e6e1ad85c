// Link engine. Received bytes arrive on the port's reader thread and go to the receive path
// (TFrameReceiver: frame assembly, unstuffing, the framing mode's check and reply matching),
// which wakes the waiting Transact when it takes a reply.
//
// Locks, never nested the other way round (TxLock -> RunLock, TxLock -> RxLock):
//   TxLock   one Transact at a time; guards TxData and TxFrame
//   RunLock  the worker's state: Job, Pauses, RunFlag (the run event), Stopping, PassRunning
//   RxLock   the receive path (its state, the answer and the pending command), PortEpoch and
//            RxStopping; held for a whole received chunk, OnFrame calls included
// Neither Port().Close nor Port().Write is called with RxLock held: Close waits for a delivery
// under way, and a delivery takes RxLock.
#include "link/slip_work.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "link/frame_trace.h"

namespace qvcal {

struct TSLIPWork::Impl {
  TSLIPWork* Owner = nullptr;
  std::mutex RunLock;  // guards the fields below up to the next lock
  std::condition_variable RunChanged;
  TJob Job;
  // Pause calls not yet resumed. Operations nest (a download pauses, then the table write
  // inside it pauses and resumes): the inner Resume must not let the job in between the outer
  // operation's commands, so the link runs only when every Pause has had its Resume.
  int Pauses = 0;
  bool RunFlag = true;  // set while the worker may start passes
  bool Stopping = false;
  bool PassRunning = false;
  std::thread::id WorkerId;
  std::thread Worker;

  std::mutex TxLock;  // guards TxData and TxFrame, and makes Transact one at a time
  uint8_t TxData[kLinkBufferSize];
  // Start byte, up to kLinkBufferCapacity stuffed bytes, end byte.
  uint8_t TxFrame[kLinkBufferSize + 1];

  std::mutex RxLock;  // guards everything below
  std::condition_variable AnswerChanged;
  TFrameReceiver Rx;
  std::string TracePort;  // the port's path as the frame trace names it
  // Bumped by Close and at destruction: a Transact waiting across it ends at once.
  uint64_t PortEpoch = 0;
  bool RxStopping = false;

  explicit Impl(TFrameHandler OnFrame) : Rx(std::move(OnFrame)) {}
  void Execute();
  // Every Pause undone at once: SetJob and Open always leave the link running.
  void ResumeFully();
  void Receive(bool IsError, const uint8_t* Data, uint32_t Count);
};

void TSLIPWork::Impl::Execute() {
  std::unique_lock<std::mutex> l(RunLock);
  while (!Stopping) {
    // Idle (no job, paused, or a Transact under way) costs nothing: block until that changes.
    RunChanged.wait(l, [&] { return Stopping || (RunFlag && Pauses == 0 && Job); });
    if (Stopping) break;
    TJob job = Job;  // the old job or the new one, never a mix
    PassRunning = true;
    l.unlock();
    job();
    job = nullptr;
    l.lock();
    PassRunning = false;
    RunChanged.notify_all();
    // Passes stay at least 1 ms apart.
    const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    RunChanged.wait_until(l, next, [&] { return Stopping; });
  }
  l.unlock();
  Owner->PortObj->Terminate();
}

void TSLIPWork::Impl::Receive(bool IsError, const uint8_t* Data, uint32_t Count) {
  std::unique_lock<std::mutex> l(RxLock);
  if (IsError) {
    if (TFrameTrace::On()) TFrameTrace::Event(TracePort, "hang-up (the port is gone)");
    // A port found gone: a Transact waiting for its reply looks at Port().IsOpen() again.
    l.unlock();
    AnswerChanged.notify_all();
    return;
  }
  const bool wake = Rx.Feed(Data, Count, Owner->FramingMode.load(std::memory_order_relaxed));
  l.unlock();
  // Woken after the unlock, the waiting Transact does not run straight into the held lock.
  if (wake) AnswerChanged.notify_all();
}

TSLIPWork::TSLIPWork(TFrameHandler OnFrame, TJob Job)
    : P(std::make_unique<Impl>(std::move(OnFrame))) {
  P->Owner = this;
  P->Job = std::move(Job);
  PortObj = std::make_unique<TRSLevel>([this](bool IsError, const uint8_t* Data, uint32_t Count) {
    P->Receive(IsError, Data, Count);
  });
  std::lock_guard<std::mutex> l(P->RunLock);
  P->Worker = std::thread([this] { P->Execute(); });
  P->WorkerId = P->Worker.get_id();
}

TSLIPWork::~TSLIPWork() {
  {
    std::lock_guard<std::mutex> l(P->RunLock);
    P->Stopping = true;
    P->RunChanged.notify_all();
  }
  {
    // A pass blocked in a Transact ends now, and later ones fail at once.
    std::lock_guard<std::mutex> l(P->RxLock);
    P->RxStopping = true;
    P->AnswerChanged.notify_all();
  }
  Close();  // also wakes a write that waits for room
  if (P->Worker.joinable()) P->Worker.join();
  PortObj->Terminate();
  Close();          // the last pass may have opened a port again
  PortObj.reset();  // joins the reader, which calls into P
  P.reset();
}

void TSLIPWork::Open(const std::string& Path, int BaudRate) {
  if (PortObj->IsOpen()) {
    Reopen(Path, BaudRate);
    return;
  }
  {
    // A new port starts with a clean receive state: no frame carried over from the last one.
    std::lock_guard<std::mutex> l(P->RxLock);
    P->Rx.Reset();
    P->TracePort = Path;
    P->Rx.SetTraceName(Path);
  }
  PortObj->Open(Path, BaudRate);
  if (TFrameTrace::On()) {
    TFrameTrace::Event(Path, PortObj->IsOpen() ? "open" : "open failed");
  }
  P->ResumeFully();
}

void TSLIPWork::Close() {
  if (PortObj->IsOpen()) {
    PortObj->Close();
    if (TFrameTrace::On()) {
      std::lock_guard<std::mutex> l(P->RxLock);
      TFrameTrace::Event(P->TracePort, "close");
    }
  }
  std::lock_guard<std::mutex> l(P->RxLock);
  ++P->PortEpoch;
  P->AnswerChanged.notify_all();
}

void TSLIPWork::Reopen(const std::string& Path, int BaudRate) {
  Close();
  Open(Path, BaudRate);
}

void TSLIPWork::Impl::ResumeFully() {
  std::lock_guard<std::mutex> l(RunLock);
  Pauses = 0;
  RunFlag = true;
  RunChanged.notify_all();
}

void TSLIPWork::Pause() {
  std::lock_guard<std::mutex> l(P->RunLock);
  ++P->Pauses;
  P->RunFlag = false;
}

void TSLIPWork::Resume() {
  std::lock_guard<std::mutex> l(P->RunLock);
  // A Resume without its Pause (one that SetJob or Open has already undone) changes nothing.
  if (P->Pauses > 0) --P->Pauses;
  if (P->Pauses > 0) return;
  P->RunFlag = true;
  P->RunChanged.notify_all();
}

void TSLIPWork::SetJob(TJob Job) {
  TJob old;
  {
    std::lock_guard<std::mutex> l(P->RunLock);
    old = std::exchange(P->Job, std::move(Job));
    P->Pauses = 0;
    P->RunFlag = true;
    P->RunChanged.notify_all();
  }
  // `old` goes here, outside the lock: its captures may be anything.
}

void TSLIPWork::DetachJob() {
  SetJob(nullptr);
  std::unique_lock<std::mutex> l(P->RunLock);
  if (std::this_thread::get_id() == P->WorkerId) return;  // the pass under way is ours
  P->RunChanged.wait(l, [&] { return !P->PassRunning; });
}

int TSLIPWork::Send(const uint8_t* Data, int Count) {
  if (!PortObj->IsOpen()) return 0;
  if (TFrameTrace::On()) {
    std::lock_guard<std::mutex> l(P->RxLock);
    TFrameTrace::Frame('O', P->TracePort, Data, Count, FramingMode.load(std::memory_order_relaxed));
  }
  return static_cast<int>(PortObj->Write(Data, Count, true));
}

bool TSLIPWork::Transact(uint8_t Cmd, const uint8_t* Request, int RequestLen, uint8_t* Reply,
                         int& ReplyLen, int TimeoutMs) {
  const int capacity = ReplyLen;
  ReplyLen = -1;
  if (!Request || RequestLen < 1 || RequestLen > kLinkBufferCapacity) return false;

  std::lock_guard<std::mutex> tx(P->TxLock);
  {
    // The worker starts no new pass while this call runs.
    std::unique_lock<std::mutex> l(P->RunLock);
    if (P->Pauses == 0) {
      P->RunChanged.wait(l, [&] { return P->RunFlag || P->Pauses > 0 || P->Stopping; });
    }
    P->RunFlag = false;
  }
  struct TRunAgain {
    Impl* I;
    ~TRunAgain() {
      std::lock_guard<std::mutex> l(I->RunLock);
      if (I->Pauses == 0) {
        I->RunFlag = true;
        // Only a worker with a job waits for this (other Transacts wait for TxLock): a worker
        // without one would just wake up to go back to sleep.
        if (I->Job) I->RunChanged.notify_all();
      }
    }
  } runAgain{P.get()};

  std::memcpy(P->TxData, Request, static_cast<size_t>(RequestLen));
  int stuffed = kLinkBufferCapacity;
  if (!StuffBytes(P->TxData, RequestLen, P->TxFrame + 1, stuffed)) return false;
  P->TxFrame[0] = kFrameStart;
  P->TxFrame[stuffed + 1] = kFrameEnd;
  const int frameLen = stuffed + 2;

  // A closed port fails at once: nothing could answer.
  if (!PortObj->IsOpen()) return false;
  uint64_t epoch;
  {
    std::lock_guard<std::mutex> l(P->RxLock);
    if (P->RxStopping) return false;
    P->Rx.ExpectReply(Cmd);
    epoch = P->PortEpoch;
  }
  const bool sent = Send(P->TxFrame, frameLen) == frameLen;

  std::unique_lock<std::mutex> l(P->RxLock);
  if (sent) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs > 0 ? TimeoutMs : 0);
    P->AnswerChanged.wait_until(l, deadline, [&] {
      return P->Rx.HasAnswer() || P->PortEpoch != epoch || P->RxStopping || !PortObj->IsOpen();
    });
  }
  if (sent && !P->Rx.HasAnswer() && P->PortEpoch == epoch && !P->RxStopping && TFrameTrace::On()) {
    TFrameTrace::Event(P->TracePort, "time-out cmd=" + std::to_string(Cmd) + " after " +
                                         std::to_string(TimeoutMs) + " ms");
  }
  // PendingCmd stays set when nothing came: a late reply is still taken (and then cleared by
  // the next Transact before it sends).
  const int answerLen = P->Rx.AnswerLength();
  if (!sent || !P->Rx.HasAnswer() || capacity < answerLen) return false;
  std::memcpy(Reply, P->Rx.Answer(), static_cast<size_t>(answerLen));
  ReplyLen = answerLen;
  return true;
}

}  // namespace qvcal
