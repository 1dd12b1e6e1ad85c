// The first family's lookup table: the calibration points the window collects and the builder
// that turns them into 4096 16-bit entries and the 8192-byte image the transmitter holds.
//
// Entry k (k = 0..4094) is the output code (0..65535 across the output current range) for input
// code k; entry 4095 is the 16-bit sum of entries 0..4094. The image is the entries
// little-endian: byte 2k low, byte 2k+1 high.
//
// Every rounding here is to nearest, halves to even, in 64-bit-mantissa floating point, so that
// the codes match the transmitter's own tables to the last bit (4 mA in the 0..24 mA range is
// 10922, not 10923).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qvcal::qv2 {

inline constexpr int kTableEntries = 4096;
inline constexpr int kTableImageSize = 2 * kTableEntries;  // 8192
inline constexpr int kTableChunkSize = 512;
inline constexpr int kTableChunkCount = kTableImageSize / kTableChunkSize;  // 16
// Highest input code a point may carry: it indexes the entries.
inline constexpr int kMaxInputCode = kTableEntries - 1;

struct TTablePoint {
  uint16_t InputCode = 0;   // raw measurement code, an index into the entries (0..4095)
  uint16_t OutputCode = 0;  // output code wanted at that load
};

class TTable {
 public:
  std::array<uint16_t, kTableEntries> Entries{};
  std::array<uint8_t, kTableImageSize> Image{};
  // In order of addition; the builder uses this order, it is never sorted.
  std::vector<TTablePoint> Points;

  void Clear();

  // Adds (InputCode, the Current's output code). Mode24: 0..24 mA range, else 4..20 mA.
  // False, nothing added, when the code falls outside 0..65535, InputCode is past 4095, or the
  // list cannot grow.
  bool AppendPoint(uint16_t InputCode, bool Mode24, double Current);
  // Puts the 4 mA point one input step below the first point. False when the list held fewer
  // than 2 points (the added point stays) or when that step leaves 0..4095 (nothing added).
  bool PrependZeroPoint(bool Mode24);
  // Adds the point one step beyond the last, along the last two; its output code is limited to
  // 0..65535. False when the list held fewer than 2 points (the added point stays) or when the
  // new input code leaves 0..4095 (nothing added).
  bool AppendExtrapolatedPoint();
  // Builds Entries and Image from Points; false (Entries and Image untouched) for fewer than
  // 2 points, equal neighbouring input codes, an input code past 4095, or in the 0..24 mA
  // range a lowest input code of 0.
  bool BuildImage(bool Mode24);

  // Output code of a current: Round(65535 / span * (c - 4)), span 16 (4..20) or 24 (0..24, where
  // c is first raised by 4). Empty outside 0..65535 or for a current that is not a number.
  static std::optional<uint16_t> CurrentToCode(bool Mode24, double Current);
  // The code at X on the line (X0, Y0)-(X1, Y1); 0xFFFF where it leaves 0..65535. Empty when
  // X1 = X0.
  static std::optional<uint16_t> Interpolate(uint16_t X0, uint16_t X1, uint16_t X, uint16_t Y0,
                                             uint16_t Y1);
  // The code at X on the line through (X0, Y0) with Slope; 0xFFFF where it leaves 0..65535.
  static uint16_t Extrapolate(uint16_t X0, uint16_t X, double Slope, uint16_t Y0);
};

// The checksum that entry 4095 of a table image holds: the 16-bit sum of entries 0..4094.
uint16_t ImageChecksum(const uint8_t* Image);

}  // namespace qvcal::qv2
