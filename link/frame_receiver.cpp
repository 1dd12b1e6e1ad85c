#include "link/frame_receiver.h"

#include <cstring>
#include <string>
#include <utility>

#include "link/frame_trace.h"

namespace qvcal {

bool TFrameReceiver::Feed(const uint8_t* Data, uint32_t Count, uint8_t FramingMode) {
  ReplyTaken = false;
  const bool trace = TFrameTrace::On();
  uint32_t stray = 0;  // bytes outside frames since the last frame began (traced only)
  for (uint32_t i = 0; i < Count; ++i) {
    const uint8_t b = Data[i];
    if (Receiving && RxLen == kLinkBufferSize) {
      // No end byte within the buffer: the frame is dropped and this byte is looked at afresh.
      Receiving = false;
      if (trace)
        TFrameTrace::Event(TraceName, "oversize frame dropped (" + std::to_string(RxLen) +
                                          " bytes without an end byte)");
    }
    if (!Receiving) {
      if (b == kFrameStart) {
        if (trace && stray) TraceStray(std::exchange(stray, 0));
        Receiving = true;
        RxBuf[0] = b;
        RxLen = 1;
      } else {
        ++stray;
      }
      continue;
    }
    RxBuf[RxLen++] = b;
    if (b == kFrameEnd) {
      if (trace) TFrameTrace::Frame('I', TraceName, RxBuf, RxLen, FramingMode, PendingCmd);
      DeliverFrame(FramingMode);
      Receiving = false;
    }
  }
  if (trace && stray) TraceStray(stray);
  return ReplyTaken;
}

void TFrameReceiver::TraceStray(uint32_t Count) {
  TFrameTrace::Event(TraceName, std::to_string(Count) + " bytes outside frames");
}

void TFrameReceiver::DeliverFrame(uint8_t FramingMode) {
  switch (FramingMode) {
    case 0:
    case 1:
      DeliverSum();
      break;
    case 2:
      DeliverCrc();
      break;
    default:
      DeliverEither();
      break;
  }
}

bool TFrameReceiver::Unstuff(int& N) {
  N = kLinkBufferCapacity;
  return UnstuffBytes(RxBuf + 1, RxLen - 2, Decoded, N);
}

void TFrameReceiver::TakeAsReply(int N) {
  std::memcpy(AnswerBuf, Decoded, static_cast<size_t>(N));
  AnswerLen = N;
  PendingCmd = -1;
  AnswerSet = true;
  ReplyTaken = true;
}

// Modes 0 and 1: sum-checked short packets; the reply carries the pending command at byte 1.
void TFrameReceiver::DeliverSum() {
  int n;
  if (RxLen < 3 || !Unstuff(n) || !SumCheck(Decoded, n, 0) || n < 2) return;
  if (PendingCmd >= 0 && Decoded[1] == static_cast<uint8_t>(PendingCmd & 0xFF)) {
    TakeAsReply(n);
  } else {
    PassOn(n);
  }
}

// Mode 2: CRC-checked addressed packets, delivered without their CRC; any pending request
// takes the frame.
void TFrameReceiver::DeliverCrc() {
  int n;
  if (RxLen < 7 || !Unstuff(n) || !CrcValid(Decoded, n)) return;
  n -= 2;
  if (n < 5) return;
  if (PendingCmd >= 0) {
    TakeAsReply(n);
  } else {
    PassOn(n);
  }
}

// Any other mode (discovery): a frame valid by either check is the reply, request pending or
// not, check bytes included; the handler sees only frames that fail both checks.
void TFrameReceiver::DeliverEither() {
  int n;
  if (RxLen < 3 || !Unstuff(n)) return;
  const bool sumOk = SumCheck(Decoded, n, 0);
  const bool crcOk = n >= 5 && CrcValid(Decoded, n);
  if (sumOk || crcOk) {
    TakeAsReply(n);
  } else {
    PassOn(n);
  }
}

}  // namespace qvcal
