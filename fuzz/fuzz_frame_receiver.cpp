// The receive path against a plain model of the framing, fed in random chunks.
//
// Input: byte 0 framing mode (0, 1, 2 or 255 by its low two bits), byte 1 bit 0 a request
// pending, byte 2 its command, byte 3 the seed of the chunk sizes, then the received bytes.
// With byte 1 bit 1 set the rest describes frames instead (a length byte, then that many packet
// bytes, to which the harness adds a valid sum, or with bit 2 a valid CRC), so that frames that
// pass their check, of every length, are as easy to reach as broken ones; a length byte with
// its top bit set puts a byte of line noise before its frame.
// Checked after every chunk: the same frames passed on and the same reply taken as the model
// says, and every one of them valid by its mode's check. Checked at the end: an end byte and a
// valid frame after whatever came before are still delivered (the receiver resynchronises).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "link/frame_codec.h"
#include "link/frame_receiver.h"

namespace {

using qvcal::Bytes;

[[noreturn]] void Fail(const char* What) {
  (void)What;  // visible in the debugger and the crash report's stack
  std::abort();
}

bool SumZero(const Bytes& B) {
  uint8_t s = 0;
  for (uint8_t b : B) s = static_cast<uint8_t>(s + b);
  return !B.empty() && s == 0;
}
bool CrcZero(const Bytes& B) {
  return B.size() >= 2 && qvcal::Crc16(B.data(), static_cast<int>(B.size())) == 0;
}

// The framing written out plainly, one byte at a time.
struct TModel {
  uint8_t Mode = 255;
  int Pending = -1;
  bool Receiving = false;
  Bytes Raw;
  std::vector<Bytes> Passed;
  bool Taken = false;
  Bytes Reply;

  static Bytes Unstuff(const Bytes& Raw) {
    Bytes out;
    for (size_t i = 1; i + 1 < Raw.size(); ++i) {
      if (Raw[i] != qvcal::kEscape) {
        out.push_back(Raw[i]);
        continue;
      }
      if (++i + 1 >= Raw.size()) break;
      switch (Raw[i]) {
        case qvcal::kEscapedStart:
          out.push_back(qvcal::kFrameStart);
          break;
        case qvcal::kEscapedEscape:
          out.push_back(qvcal::kEscape);
          break;
        case qvcal::kEscapedEnd:
          out.push_back(qvcal::kFrameEnd);
          break;
        default:
          break;
      }
    }
    return out;
  }

  void Take(const Bytes& D) {
    Taken = true;
    Reply = D;
    Pending = -1;
  }

  void Deliver() {
    Bytes d = Unstuff(Raw);
    if (Mode == 0 || Mode == 1) {
      if (Raw.size() < 3 || !SumZero(d) || d.size() < 2) return;
      if (Pending >= 0 && d[1] == Pending) return Take(d);
      Passed.push_back(d);
    } else if (Mode == 2) {
      if (Raw.size() < 7 || !CrcZero(d) || d.size() < 7) return;
      d.resize(d.size() - 2);
      if (Pending >= 0) return Take(d);
      Passed.push_back(d);
    } else {
      if (Raw.size() < 3 || d.empty()) return;
      if (SumZero(d) || (d.size() >= 5 && CrcZero(d))) return Take(d);
      Passed.push_back(d);
    }
  }

  void Feed(const uint8_t* Data, size_t Count) {
    Taken = false;
    for (size_t i = 0; i < Count; ++i) {
      const uint8_t b = Data[i];
      if (Receiving && Raw.size() == static_cast<size_t>(qvcal::kLinkBufferSize)) Receiving = false;
      if (!Receiving) {
        if (b == qvcal::kFrameStart) {
          Receiving = true;
          Raw.assign(1, b);
        }
        continue;
      }
      Raw.push_back(b);
      if (b == qvcal::kFrameEnd) {
        Deliver();
        Receiving = false;
      }
    }
  }
};

struct TSubject {
  std::vector<Bytes> Passed;
  qvcal::TFrameReceiver Rx{[this](const uint8_t* F, int N) {
    if (N < 1 || F == nullptr) Fail("empty frame passed on");
    Passed.emplace_back(F, F + N);
  }};
};

void CheckDelivered(uint8_t Mode, const Bytes& D, bool AsReply, int PendingBefore) {
  if (Mode == 0 || Mode == 1) {
    if (!SumZero(D) || D.size() < 2) Fail("sum mode delivered a frame that fails its check");
    if (AsReply && D[1] != PendingBefore) Fail("sum mode took a reply to another command");
  } else if (Mode == 2) {
    if (D.size() < 5) Fail("CRC mode delivered a short frame");
    if (AsReply && PendingBefore < 0) Fail("CRC mode took a reply with nothing pending");
  } else {
    const bool valid = SumZero(D) || (D.size() >= 5 && CrcZero(D));
    if (AsReply != valid) Fail("either mode mixed up valid and invalid frames");
  }
}

void FeedBoth(TSubject& S, TModel& M, const uint8_t* Data, size_t Size, std::minstd_rand& Rng) {
  size_t at = 0;
  while (at < Size) {
    // Mostly small chunks, now and then a large one, as a port's reads come.
    size_t n = (Rng() % 8 == 0) ? Rng() % 4096 : Rng() % 17;
    if (n > Size - at) n = Size - at;
    const int pendingBefore = S.Rx.Pending();
    const size_t passedBefore = S.Passed.size();
    const bool taken = S.Rx.Feed(Data + at, static_cast<uint32_t>(n), M.Mode);
    M.Feed(Data + at, n);
    if (taken != M.Taken) Fail("reply taken differs from the model");
    if (S.Passed.size() != M.Passed.size()) Fail("frames passed on differ from the model");
    for (size_t k = passedBefore; k < S.Passed.size(); ++k) {
      if (S.Passed[k] != M.Passed[k]) Fail("frame passed on differs from the model");
      CheckDelivered(M.Mode, S.Passed[k], false, pendingBefore);
    }
    if (taken) {
      const Bytes answer(S.Rx.Answer(), S.Rx.Answer() + S.Rx.AnswerLength());
      if (answer != M.Reply) Fail("reply differs from the model");
      CheckDelivered(M.Mode, answer, true, pendingBefore);
    }
    if (S.Rx.Pending() != M.Pending) Fail("pending request differs from the model");
    at += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 4) return 0;
  static const uint8_t kModes[4] = {0, 1, 2, 255};
  const uint8_t mode = kModes[Data[0] & 3];
  const bool pending = (Data[1] & 1) != 0;
  const uint8_t cmd = Data[2];
  std::minstd_rand rng(Data[3] + 1u);
  const bool describesFrames = (Data[1] & 2) != 0;
  const bool withCrc = (Data[1] & 4) != 0;
  Data += 4;
  Size -= 4;
  Bytes described;
  if (describesFrames) {
    for (size_t i = 0; i < Size;) {
      const uint8_t head = Data[i++];
      const size_t n = std::min<size_t>(head & 0x1F, Size - i);
      Bytes packet(Data + i, Data + i + n);
      i += n;
      if (withCrc) {
        const uint16_t crc = qvcal::Crc16(packet);
        packet.push_back(static_cast<uint8_t>(crc & 0xFF));
        packet.push_back(static_cast<uint8_t>(crc >> 8));
      } else {
        packet.push_back(qvcal::SumChecksum(packet.data(), static_cast<int>(packet.size())));
      }
      if (head & 0x80) described.push_back(0x55);
      const Bytes frame = qvcal::EncodeFrame(packet);
      described.insert(described.end(), frame.begin(), frame.end());
    }
    Data = described.data();
    Size = described.size();
  }

  static TSubject* subject = new TSubject;  // three 20 KB buffers: made once
  TSubject& s = *subject;
  s.Rx.Reset();
  s.Passed.clear();
  s.Rx.ExpectReply(0);
  // Nothing pending: take a frame as the reply so the receiver clears its request.
  const Bytes clear = qvcal::EncodeFrame(Bytes{0xFF, 0x00, 0x01});
  s.Rx.Feed(clear.data(), static_cast<uint32_t>(clear.size()), 0);
  s.Passed.clear();
  if (pending) s.Rx.ExpectReply(cmd);

  TModel m;
  m.Mode = mode;
  m.Pending = pending ? cmd : -1;
  FeedBoth(s, m, Data, Size, rng);

  // Resynchronisation: an end byte closes whatever frame was left open, and the next valid
  // frame is delivered whole.
  const uint8_t end = qvcal::kFrameEnd;
  FeedBoth(s, m, &end, 1, rng);
  const int pendingNow = s.Rx.Pending();
  Bytes packet;
  if (mode == 2) {
    packet = qvcal::MakeAddressedPacket(63, 0, 0, Bytes{cmd, 0, 0xC0, 0xDB, 0xC1});
  } else {
    const uint8_t c = pendingNow >= 0 ? static_cast<uint8_t>(pendingNow) : cmd;
    packet = {0xFF, c, 0xC0, 0xDB, 0xC1};
    packet.push_back(qvcal::SumChecksum(packet.data(), static_cast<int>(packet.size())));
  }
  const Bytes frame = qvcal::EncodeFrame(packet);
  const size_t passedBefore = s.Passed.size();
  FeedBoth(s, m, frame.data(), frame.size(), rng);

  Bytes expected = packet;
  if (mode == 2) expected.resize(expected.size() - 2);
  const bool asReply = mode > 2 || pendingNow >= 0;
  if (asReply) {
    if (!s.Rx.HasAnswer() || Bytes(s.Rx.Answer(), s.Rx.Answer() + s.Rx.AnswerLength()) != expected)
      Fail("valid frame after the input was not taken as the reply");
  } else if (s.Passed.size() != passedBefore + 1 || s.Passed.back() != expected) {
    Fail("valid frame after the input was not passed on");
  }
  return 0;
}
