// The free helpers of simulator.h: table images for tests and defaults, and fault names for
// the qvsim console.
#include <cstring>

#include "sim/simulator.h"

namespace qvcal::sim {

namespace {

// Indexed by the TFault value: FaultName and FaultFromName both rely on this order following the
// enum.
constexpr const char* kFaultNames[kFaultCount] = {
    "noanswer", "wrongcheck", "truncated", "garbage",  "wrongcmd",
    "stuffing", "neverready", "refuse",    "readback",
};

}  // namespace

// Unused points stay 0xFF. At most 15 points of four bytes each (input, then output, both LE16)
// fill bytes 0..59, and the CRC-16 over bytes 0..61 is stored at 62.
TTable2Image MakeTable2Image(const std::vector<std::pair<uint16_t, uint16_t>>& Points) {
  TTable2Image image;
  image.fill(0xFF);
  for (size_t k = 0; k < Points.size() && k < 15; ++k) {
    putU16le(&image[4 * k], Points[k].first);
    putU16le(&image[4 * k + 2], Points[k].second);
  }
  putU16le(&image[62], Crc16(image.data(), 62));
  return image;
}

TTable2Image DefaultTable2Image() {
  return MakeTable2Image({{1000, 0}, {20000, 26010}});
}

// Missing entries are 0. Entry 4095 is the wrapping 16-bit sum of entries 0..4094, which is the
// rule ChecksumValid checks.
TTable1Image MakeTable1Image(const std::vector<uint16_t>& Entries) {
  TTable1Image image{};
  uint16_t sum = 0;
  for (size_t k = 0; k < 4095; ++k) {
    const uint16_t e = k < Entries.size() ? Entries[k] : 0;
    putU16le(&image[2 * k], e);
    sum = static_cast<uint16_t>(sum + e);
  }
  putU16le(&image[2 * 4095], sum);
  return image;
}

// A value outside the table gives an empty name.
const char* FaultName(TFault Fault) {
  const int i = static_cast<int>(Fault);
  return i >= 0 && i < kFaultCount ? kFaultNames[i] : "";
}

bool FaultFromName(const std::string& Name, TFault& Fault) {
  for (int i = 0; i < kFaultCount; ++i) {
    if (Name == kFaultNames[i]) {
      Fault = static_cast<TFault>(i);
      return true;
    }
  }
  return false;
}

}  // namespace qvcal::sim
