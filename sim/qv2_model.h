// The first family's transmitter: short packets with an 8-bit sum, a 4096-entry lookup table
// loaded in 16 chunks, a zero that can be set and reset.
//
// Request: FF cmd data... sum         Reply: FF cmd payload... sum (all bytes sum to 0 mod 256)
//   0  ident text, 00, table flag (AA active / 55 not)
//   1  input code LE16                2  output code LE16
//   3, 4, 5  zero set, zero reset, erase table: payload 00
//   8  no data: load state; 512 bytes: chunk -> next index 1..15, 6F when whole, 0 restart
//   9  the 8192-byte image
// A table becomes active only when its entry 4095 is the 16-bit sum of entries 0..4094.
// Not thread-safe: the simulator guards it with its state lock.
#pragma once

#include <array>
#include <chrono>
#include <string>

#include "sim/device_model.h"
#include "sim/sensor.h"
#include "sim/simulator.h"

namespace qvcal::sim {

class TQv2Model {
 public:
  explicit TQv2Model(TSensor& Sensor);

  // The command of a request this transmitter takes (an intact short packet), else -1.
  static int Peek(const uint8_t* Packet, int Len);
  TModelResult Handle(const uint8_t* Packet, int Len, const TConditions& Cond);

  std::string Ident;
  TTable1Image Image{};
  bool Active = false;
  int Expected = 0;  // next chunk of a transfer under way; 0 when none is

  int InputCode(bool Rich) const;
  int OutputCode(bool Rich) const;
  static bool ChecksumValid(const TTable1Image& Image);

 private:
  int OutputFor(int Input) const;
  Bytes LoadState(const uint8_t* Data, int DataLen, const TConditions& Cond, TModelResult& R);

  TSensor& Sensor;
  TTable1Image Staging{};
  std::chrono::steady_clock::time_point LastChunk{};
};

}  // namespace qvcal::sim
