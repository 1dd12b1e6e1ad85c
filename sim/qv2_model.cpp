#include "sim/qv2_model.h"

#include <algorithm>
#include <cmath>

namespace qvcal::sim {

namespace {

// A transfer left without a chunk this long is given up, as if the transmitter timed out; a
// later ready query then answers 0 again.
constexpr auto kTransferIdleLimit = std::chrono::seconds(15);

Bytes Reply(uint8_t Cmd, std::initializer_list<uint8_t> Payload = {}) {
  // Sized whole, then filled: growing the two-byte vector by insert makes GCC 12 at -O3
  // warn of a copy past its end that cannot happen (-Warray-bounds).
  Bytes p(2 + Payload.size());
  p[0] = kShortPacketHead;
  p[1] = Cmd;
  std::copy(Payload.begin(), Payload.end(), p.begin() + 2);
  return p;
}

void Seal(Bytes& P) {
  P.push_back(SumChecksum(P.data(), static_cast<int>(P.size())));
}

// Rich replies carry a pad byte chosen so that the checksum itself is C1 and must be escaped.
// The pad goes in at At, where it disturbs no field the tool reads.
void SealRich(Bytes& P, size_t At) {
  P.insert(P.begin() + static_cast<std::ptrdiff_t>(At), 0);
  P[At] = static_cast<uint8_t>(SumChecksum(P.data(), static_cast<int>(P.size())) - kFrameEnd);
  Seal(P);
}

void PutCode(Bytes& P, int Code) {
  uint8_t b[2];
  putU16le(b, static_cast<uint16_t>(Code));
  P.push_back(b[0]);
  P.push_back(b[1]);
}

}  // namespace

TQv2Model::TQv2Model(TSensor& S) : Sensor(S) {}

int TQv2Model::Peek(const uint8_t* Packet, int Len) {
  if (Len < 3 || Packet[0] != kShortPacketHead || !SumCheck(Packet, Len, 0)) return -1;
  return Packet[1];
}

bool TQv2Model::ChecksumValid(const TTable1Image& Image) {
  uint32_t sum = 0;
  for (int k = 0; k < 4095; ++k) sum += getU16le(&Image[2 * k]);
  return static_cast<uint16_t>(sum) == getU16le(&Image[2 * 4095]);
}

int TQv2Model::OutputFor(int Input) const {
  if (Active) return getU16le(&Image[2 * std::min(Input, 4094)]);
  // Without a table the transmitter spans its output linearly over the input range.
  return static_cast<int>(std::lround(Input * 65535.0 / 4095.0));
}

int TQv2Model::InputCode(bool Rich) const {
  return Rich ? kRichInputCode1 : Sensor.Code();
}

int TQv2Model::OutputCode(bool Rich) const {
  return Rich ? kRichOutputCode1 : OutputFor(Sensor.Code());
}

Bytes TQv2Model::LoadState(const uint8_t* Data, int DataLen, const TConditions& Cond,
                           TModelResult& R) {
  const auto now = std::chrono::steady_clock::now();
  if (Expected != 0 && now - LastChunk > kTransferIdleLimit) Expected = 0;
  uint8_t state = static_cast<uint8_t>(Expected);
  if (Cond.NeverReady) {
    state = kLoadBusy;
    R.UsedNeverReady = true;
  } else if (DataLen == kTable1ChunkBytes) {
    std::copy(Data, Data + DataLen, Staging.begin() + Expected * kTable1ChunkBytes);
    R.ChunkTaken = Expected;
    LastChunk = now;
    if (++Expected < kTable1Chunks) {
      state = static_cast<uint8_t>(Expected);
    } else {
      Expected = 0;
      if (Cond.RefuseTable) {
        R.UsedRefuse = true;
        state = 0;
      } else if (!ChecksumValid(Staging)) {
        state = 0;  // a table that fails its checksum is dropped: start over
      } else {
        Image = Staging;
        Active = true;
        state = kLoadComplete;
      }
    }
  }
  // Any other data length is not a chunk: the state is reported unchanged.
  return Reply(8, {state});
}

TModelResult TQv2Model::Handle(const uint8_t* Packet, int Len, const TConditions& Cond) {
  TModelResult r;
  const uint8_t cmd = Packet[1];
  const uint8_t* data = Packet + 2;
  const int dataLen = Len - 3;
  // Only the load command continues a transfer; anything else abandons one under way.
  if (cmd != 8) Expected = 0;
  Bytes p;
  switch (cmd) {
    case 0:
      p = Reply(0);
      p.insert(p.end(), Ident.begin(), Ident.end());
      p.push_back(0);
      if (Cond.Rich) p.insert(p.end(), {kFrameStart, kEscape, kFrameEnd});
      p.push_back(Active ? kTableActiveFlag : kTableInactiveFlag);
      break;
    case 1:
      p = Reply(1);
      PutCode(p, Cond.Rich ? kRichInputCode1 : Sensor.Reading());
      break;
    case 2:
      p = Reply(2);
      PutCode(p, Cond.Rich ? kRichOutputCode1 : OutputFor(Sensor.Reading()));
      break;
    case 3:
    case 4:
    case 5:
      if (cmd == 3) Sensor.SetZero();
      if (cmd == 4) Sensor.ResetZero();
      if (cmd == 5) {
        Active = false;
        Image.fill(0);
      }
      p = Cond.Rich ? Reply(cmd, {kFrameStart, kEscape, kFrameEnd}) : Reply(cmd, {0});
      break;
    case 8:
      p = LoadState(data, dataLen, Cond, r);
      if (Cond.Rich) p.insert(p.end(), {kFrameStart, kEscape, kFrameEnd});
      break;
    case 9:
      p = Reply(9);
      p.insert(p.end(), Image.begin(), Image.end());
      if (Cond.AlterTableRead) {
        p[p.size() - Image.size()] ^= 0x01;
        r.UsedAlter = true;
      }
      break;
    default:
      return r;  // not a command of this transmitter: no answer
  }
  if (Cond.Rich && cmd != 9) {
    // The identification keeps its table flag just before the checksum.
    SealRich(p, cmd == 0 ? p.size() - 1 : p.size());
    r.UsedRich = true;
  } else {
    Seal(p);
  }
  r.Answer = true;
  r.Reply = std::move(p);
  return r;
}

}  // namespace qvcal::sim
