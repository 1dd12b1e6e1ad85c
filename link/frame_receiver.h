// The receive path of a link, without threads or a port: received bytes in, verified frames out.
//
// Bytes run through a small state machine: hunting for a start byte (C0), then collecting up to
// and including the end byte (C1). A C0 met while collecting is an ordinary byte (it does not
// restart the frame); a frame that outgrows the buffer without an end byte is dropped and the
// byte that did not fit is looked at afresh. A finished frame is unstuffed and checked by the
// framing mode's rule, then either taken as the reply of the pending request or passed to the
// frame handler:
//   0, 1  sum-checked (all bytes add up to 0), at least 2 bytes; the reply when a request is
//         pending and byte 1 is its command; delivered with the checksum byte
//   2     CRC-checked, at least 5 bytes without the CRC; the reply when any request is
//         pending; delivered without the two CRC bytes
//   other valid by either check (CRC only from 5 bytes on): always taken as the reply, request
//         pending or not, check bytes kept; the handler gets the frames that fail both checks
// Frames that are too short, do not decode or fail their check are dropped without notice.
//
// Not thread-safe: the owner feeds it and reads the answer under one lock of its own. Nothing
// is allocated per frame; the three buffers are parts of the object.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "link/frame_codec.h"

namespace qvcal {

class TFrameReceiver {
 public:
  // Called with frames that verify but are not taken as the reply (in the either-check modes:
  // frames that fail both checks). Runs inside Feed.
  using TFrameHandler = std::function<void(const uint8_t* Frame, int Len)>;

  explicit TFrameReceiver(TFrameHandler Handler = nullptr) : OnFrame(std::move(Handler)) {}
  TFrameReceiver(const TFrameReceiver&) = delete;
  TFrameReceiver& operator=(const TFrameReceiver&) = delete;

  // Handles one chunk of received bytes in the given framing mode; true when a frame of this
  // chunk was taken as the reply.
  bool Feed(const uint8_t* Data, uint32_t Count, uint8_t FramingMode);
  // Back to hunting: a frame being collected is forgotten.
  void Reset() {
    Receiving = false;
    RxLen = 0;
  }

  // A request with this command byte (0..255) now waits for its reply; the last answer no
  // longer counts.
  void ExpectReply(uint8_t Cmd) {
    PendingCmd = Cmd;
    AnswerSet = false;
  }
  // -1 when no request is pending: nothing was asked, or its reply has been taken. A request
  // whose caller gave up stays pending, so that its late reply is still taken.
  int Pending() const { return PendingCmd; }
  // A frame has been taken as the reply since the last ExpectReply.
  bool HasAnswer() const { return AnswerSet; }
  const uint8_t* Answer() const { return AnswerBuf; }
  int AnswerLength() const { return AnswerLen; }
  // A start byte has been seen and the frame is being collected.
  bool Collecting() const { return Receiving; }
  // The port named in the frame trace's lines (when a trace is on).
  void SetTraceName(std::string Name) { TraceName = std::move(Name); }

 private:
  void DeliverFrame(uint8_t FramingMode);
  void DeliverSum();
  void DeliverCrc();
  void DeliverEither();
  bool Unstuff(int& N);
  void TakeAsReply(int N);
  void PassOn(int N) {
    if (OnFrame) OnFrame(Decoded, N);
  }

  void TraceStray(uint32_t Count);

  TFrameHandler OnFrame;
  std::string TraceName;
  bool Receiving = false;
  int RxLen = 0;
  int PendingCmd = -1;
  bool AnswerSet = false;
  bool ReplyTaken = false;  // the chunk being fed took a reply
  int AnswerLen = 0;
  uint8_t RxBuf[kLinkBufferSize];  // the frame being collected, start and end byte included
  uint8_t Decoded[kLinkBufferSize];
  uint8_t AnswerBuf[kLinkBufferSize];
};

}  // namespace qvcal
