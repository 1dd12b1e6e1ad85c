// The second family's transmitter: addressed packets with a CRC-16, an access handshake that
// guards the table, a 15-point table kept as a 64-byte image.
//
// Request: 12 3F h2 h3 cmd data... crcLo crcHi
// Reply:   12 05 90 00 status data... crcLo crcHi   (its own header, never an echo)
//   7   mode code             8   first data byte with bit 2 set when ready for access
//   19  first: challenge -> 4-byte answer; second: response -> status 0 when right
//   48  input code LE16       96  64-byte image in   112  64-byte image out
// The handshake is started over by every status command 8 and every Start; 96 and 112 answer
// status kStatusLocked until it has succeeded. Not thread-safe: the simulator guards it.
#pragma once

#include <array>
#include <random>

#include "sim/device_model.h"
#include "sim/sensor.h"
#include "sim/simulator.h"

namespace qvcal::sim {

inline constexpr uint8_t kReplyAddress = 0x05;
inline constexpr uint8_t kReplyHeader2 = 0x90;
inline constexpr uint8_t kReplyHeader3 = 0x00;

class TQv2_1Model {
 public:
  TQv2_1Model(TSensor& Sensor, uint32_t HandshakeSeed);

  // The command of a request this transmitter takes (addressed to it, CRC intact), else -1.
  static int Peek(const uint8_t* Packet, int Len);
  TModelResult Handle(const uint8_t* Packet, int Len, const TConditions& Cond);
  // A new connection: the handshake starts over.
  void Relock();

  TTable2Image Image{};
  uint8_t Mode = kModeCalibration;
  bool Ready = true;
  bool Unlocked = false;

  int InputCode(bool Rich) const { return Rich ? kRichInputCode2 : Sensor.Code(); }
  static bool ImageValid(const uint8_t* Image);

 private:
  void Access(const uint8_t* Data, int DataLen, bool Rich, Bytes& Body);

  TSensor& Sensor;
  std::mt19937 Engine;
  bool AwaitingResponse = false;
  std::array<uint8_t, 4> Challenge{};
  std::array<uint8_t, 4> Answer{};
};

}  // namespace qvcal::sim
