// The second family's calibration table: at most 15 points, each an input (measurement) code
// paired with an output (current) code, and the 64-byte image that the transmitter holds.
//
// Image: 32 little-endian 16-bit words.
//   words 2k, 2k+1 (k = 0..14)  point k: input code, output code; FFFF FFFF where no point
//   word 30                     FFFF
//   word 31                     CRC-16/MODBUS over bytes 0..61, low byte first
// Output codes: 0 is 4 mA, 1625.6 codes per mA (32512 is 24 mA).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qvcal::qv2_1 {

inline constexpr int kMaxTablePoints = 15;
inline constexpr int kTableImageWords = 32;
inline constexpr int kTableImageBytes = 64;
// A slot without a point holds this pair; the device sends it back in its table too.
inline constexpr uint16_t kFillerCode = 0xFFFF;
// Output codes per 20 mA: 0 is 4 mA, 32512 is 24 mA.
inline constexpr double kOutputCodesPer20mA = 32512.0;
// The current of output code 0.
inline constexpr double kOutputZeroMa = 4.0;
// The range error of AddPoint, shown to the operator as it is.
inline constexpr const char* kOutputCodeRangeText = "Выходной код вне допустимого диапазона";

// Where the image came from. A table that is sent back from its own image (no row ticked) must
// be a real one: a transmitter's own table or a file's, never the empty image of a table that
// was never read.
enum class TImageSource { None, Built, Device, File };

struct TTablePoint {
  uint16_t InputCode = 0;   // compared as a signed 16-bit number by the conversion
  uint16_t OutputCode = 0;  // unsigned; 0xFFFF marks a filler pair
};

class TTable {
 public:
  // An empty point list; the image is that of an empty table (every slot a filler pair).
  TTable();

  // Empties the point list; the image is kept (LoadDataToPoints takes points from it).
  void Reset();
  // Appends a point; false only when the list cannot grow.
  bool AddRawPoint(uint16_t InputCode, uint16_t OutputCode);
  // Appends the point for Current in mA: output code |Current - 4| x 1625.6, rounded half to
  // even (currents below 4 mA mirror those above). Throws std::range_error with
  // kOutputCodeRangeText, appending nothing, when that code does not fit 16 bits (or Current is
  // not a number). InputCode keeps 16 bits.
  bool AddPoint(int InputCode, double Current);
  // Builds Image from the points, filler pairs after them, and its CRC. Throws
  // std::range_error, leaving Image untouched, with more than 15 points. The image becomes
  // Built unless the points were taken from it.
  bool MakeTable();
  // Appends the 15 pairs of Image to the list, filler pairs included (no Reset first); the
  // points then come from the image until the next Reset.
  void LoadDataToPoints();

  // The image as the 64 bytes that go to the device and into files.
  std::array<uint8_t, kTableImageBytes> ImageBytes() const;

  std::vector<TTablePoint> Points;  // in the order added; nothing sorts them
  std::array<uint16_t, kTableImageWords> Image{};
  TImageSource ImageSource = TImageSource::None;  // set by whoever fills Image
  bool PointsFromImage = false;                   // LoadDataToPoints since the last Reset
};

// Output code for a current in mA, as AddPoint computes it; -1 when it does not fit 16 bits.
int32_t OutputCodeForCurrent(double Current);
// The current in mA of an output code (0 is 4 mA).
double OutputCodeToMilliamps(double Code);
// The CRC of a 64-byte image (bytes 0..61), as word 31 holds it.
uint16_t ImageCrc(const uint8_t* Image);

// The output current in microamperes that the points assign to an input code.
// Codes and input codes are signed 16-bit numbers; filler pairs (FFFF, FFFF) are no points.
// Between and below the points the current follows the segment from the first point not below
// the code (the first segment below the first point); above the last point it follows the last
// segment. With fewer than two points, or a segment without slope, the current is that of the
// point whose input code is nearest (the first of equals); 0 without any point. Values beyond
// 32 bits are clamped.
int32_t CodeToMicroamps(const std::vector<TTablePoint>& Points, uint16_t Code);

}  // namespace qvcal::qv2_1
