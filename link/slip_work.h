// The link engine: one serial port, frame assembly and reply matching on the port's reader
// thread, Transact for one request/one reply at a time, and a worker thread that calls the
// link's current job pass after pass (at least 1 ms apart).
//
// Framing modes (which received frames count and how they are matched):
//   0, 1  8-bit-sum frames; the reply when a request is pending and byte 1 is its command
//   2     CRC-16 frames, CRC bytes removed; the reply when any request is pending
//   other either check, check bytes kept; always taken as the reply (discovery uses 255)
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "link/frame_codec.h"
#include "link/frame_receiver.h"
#include "link/rs_level.h"

namespace qvcal {

class TSLIPWork {
 public:
  using TJob = std::function<void()>;
  using TFrameHandler = std::function<void(const uint8_t* Frame, int Len)>;

  // Starts the worker at once, not paused; FramingMode 255, no request pending.
  // OnFrame runs on the port's reader thread with the receive lock held: it must not call
  // Transact, Open, Close or Reopen, nor wait for anything the reader has to deliver.
  TSLIPWork(TFrameHandler OnFrame, TJob Job);
  // Ends the worker (and waits for it), then the port's reader; closes the port.
  ~TSLIPWork();
  TSLIPWork(const TSLIPWork&) = delete;
  TSLIPWork& operator=(const TSLIPWork&) = delete;

  // Opens Path (reopening when already open) and resumes the link; callers read Port().IsOpen().
  void Open(const std::string& Path, int BaudRate);
  void Close();
  void Reopen(const std::string& Path, int BaudRate);

  // None of these waits for a pass under way. Pauses nest: the job runs again once every
  // Pause has had its Resume (a Resume beyond that changes nothing). SetJob and Open always
  // leave the link resumed, whatever pauses were still held.
  void Pause();
  void Resume();
  void SetJob(TJob Job);
  // SetJob(none), then waits until a pass under way has ended, so that the job's object may go.
  // For owners tearing down; never call it from the worker (from inside a job).
  void DetachJob();

  // Frames Request, sends it and waits up to TimeoutMs for its reply. ReplyLen is the
  // capacity of Reply in and the reply length out (-1 on failure). One at a time per link;
  // any thread but the port's reader. Fails at once when the port is closed or goes away.
  bool Transact(uint8_t Cmd, const uint8_t* Request, int RequestLen, uint8_t* Reply, int& ReplyLen,
                int TimeoutMs);
  // Bytes written, 0 when the port is closed.
  int Send(const uint8_t* Data, int Count);

  TRSLevel& Port() { return *PortObj; }

  // Written by the device objects while the link is paused or idle; read on the reader thread.
  std::atomic<uint8_t> FramingMode{255};

 private:
  struct Impl;
  std::unique_ptr<Impl> P;            // engine state
  std::unique_ptr<TRSLevel> PortObj;  // its reader thread feeds this engine
};

}  // namespace qvcal
