/*
 * Answers requests for one transmitter family from stored sensor and table state. Peek screens a
 * packet and yields its command byte, then Handle builds the reply body for that command and wraps
 * it in an addressed reply packet. The TConditions flags can bend an answer, and each use is
 * reported in the result. Table reads and writes need the unlock handshake in Access, which a
 * status request undoes.
 */
#include "sim/qv2_1_model.h"

#include <algorithm>

#include "qv2_1/access_to_device.h"

namespace qvcal::sim {

namespace {

constexpr uint8_t kCmdMode = 7;
constexpr uint8_t kCmdStatus = 8;
constexpr uint8_t kCmdAccess = 19;
constexpr uint8_t kCmdInput = 48;
constexpr uint8_t kCmdWriteTable = 96;
constexpr uint8_t kCmdReadTable = 112;

uint32_t SeedOf(uint32_t Seed) {
  // A seed of 0 draws a fresh one, so handshake answers vary between runs; any other seed repeats
  // them.
  return Seed != 0 ? Seed : std::random_device{}();
}

void Rich(Bytes& Body) {
  Body.insert(Body.end(), {kFrameStart, kEscape, kFrameEnd});
}

}  // namespace

TQv2_1Model::TQv2_1Model(TSensor& S, uint32_t HandshakeSeed)
    : Sensor(S), Engine(SeedOf(HandshakeSeed)) {}

int TQv2_1Model::Peek(const uint8_t* Packet, int Len) {
  // Seven bytes is the least a packet can have: five before the data and two after. Handle relies
  // on this.
  if (Len < 7 || Packet[0] != kAddressedPacketHead || Packet[1] != kDeviceAddress) return -1;
  if (!CrcValid(Packet, Len)) return -1;
  return Packet[4];
}

bool TQv2_1Model::ImageValid(const uint8_t* Image) {
  // The last two image bytes must hold, little-endian, the CRC of all the bytes before them.
  return Crc16(Image, kTable2Bytes - 2) == getU16le(Image + kTable2Bytes - 2);
}

void TQv2_1Model::Relock() {
  Unlocked = false;
  AwaitingResponse = false;
}

void TQv2_1Model::Access(const uint8_t* Data, int DataLen, bool RichOn, Bytes& Body) {
  if (DataLen != 4) {
    AwaitingResponse = false;
    Body.push_back(kStatusBadData);
    return;
  }
  // The first call stores the challenge and sends an answer. The next call is checked against
  // MakeResponse of the two, and then the handshake starts over whatever the result.
  if (!AwaitingResponse) {
    std::copy(Data, Data + 4, Challenge.begin());
    if (RichOn) {
      Answer = {kEscape, kFrameStart, kFrameEnd, kEscape};
    } else {
      for (auto& b : Answer) b = static_cast<uint8_t>(Engine() >> 24);
    }
    AwaitingResponse = true;
    Body.push_back(kStatusOk);
    Body.insert(Body.end(), Answer.begin(), Answer.end());
    return;
  }
  AwaitingResponse = false;
  const qv2_1::TResponse expected = qv2_1::MakeResponse(Challenge, Answer.data());
  // A wrong response locks again even a model that was unlocked.
  Unlocked = std::equal(expected.begin(), expected.end(), Data);
  Body.push_back(Unlocked ? kStatusOk : kStatusAccessDenied);
}

TModelResult TQv2_1Model::Handle(const uint8_t* Packet, int Len, const TConditions& Cond) {
  TModelResult r;
  const uint8_t cmd = Packet[4];
  const uint8_t* data = Packet + 5;
  const int dataLen = Len - 7;
  Bytes body;
  switch (cmd) {
    case kCmdMode:
      body = {kStatusOk, Mode};
      break;
    case kCmdStatus:
      // Every status request drops the unlock, so the handshake must follow it before any table
      // access.
      Relock();
      body = {kStatusOk, static_cast<uint8_t>(Ready ? kStatusReadyBit : 0)};
      break;
    case kCmdAccess:
      Access(data, dataLen, Cond.Rich, body);
      break;
    case kCmdInput: {
      body = {kStatusOk, 0, 0};
      putU16le(&body[1], static_cast<uint16_t>(Cond.Rich ? kRichInputCode2 : Sensor.Reading()));
      break;
    }
    case kCmdWriteTable:
      if (!Unlocked) {
        body = {kStatusLocked};
      } else if (Cond.RefuseTable) {
        body = {kStatusRefused};
        r.UsedRefuse = true;
      } else if (dataLen != kTable2Bytes) {
        body = {kStatusBadData};
      } else if (!ImageValid(data)) {
        body = {kStatusBadCrc};
      } else {
        std::copy(data, data + kTable2Bytes, Image.begin());
        body = {kStatusOk};
      }
      break;
    case kCmdReadTable:
      if (!Unlocked) {
        body = {kStatusLocked};
      } else {
        // Sized whole, then filled: growing a one-byte vector by insert makes GCC 12 at -O3
        // warn of a copy past its end that cannot happen (-Warray-bounds).
        body.assign(1 + Image.size(), kStatusOk);
        std::copy(Image.begin(), Image.end(), body.begin() + 1);
        if (Cond.AlterTableRead) {
          // Flips the lowest bit of the first image byte.
          body[1] ^= 0x01;
          r.UsedAlter = true;
        }
      }
      break;
    default:
      body = {kStatusUnknownCommand};
      break;
  }
  // Extra bytes after the fields the tool reads; the table reply keeps its exact length.
  if (Cond.Rich && cmd != kCmdReadTable) {
    Rich(body);
    r.UsedRich = true;
  }
  r.Answer = true;
  r.Reply = MakeAddressedPacket(kReplyAddress, kReplyHeader2, kReplyHeader3, body);
  return r;
}

}  // namespace qvcal::sim
