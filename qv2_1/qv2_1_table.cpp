/*
 * Converts between currents and 16-bit output codes, moves a point list into the 64-byte image and
 * back, and interpolates a current for an input code. MakeTable and LoadDataToPoints copy in
 * opposite directions, and PointsFromImage links them so that an image loaded from a device or
 * file keeps its source when it is rebuilt.
 */
#include "qv2_1/qv2_1_table.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

#include "link/frame_codec.h"

namespace qvcal::qv2_1 {

namespace {

constexpr int kCrcWord = kTableImageWords - 1;
constexpr int kCrcOffset = 2 * kCrcWord;

bool IsFiller(const TTablePoint& P) {
  return P.InputCode == kFillerCode && P.OutputCode == kFillerCode;
}

// The comparisons are negated so that NaN fails both tests and returns the minimum.
int32_t ClampToInt32(double Microamps) {
  // Truncation toward zero; codes far outside a sane table can exceed 32 bits.
  if (!(Microamps > static_cast<double>(std::numeric_limits<int32_t>::min()))) {
    return std::numeric_limits<int32_t>::min();
  }
  if (!(Microamps < static_cast<double>(std::numeric_limits<int32_t>::max()))) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(Microamps);
}

int32_t PointMicroamps(const TTablePoint& P) {
  // Code 32512 gives 24 mA, which is 24000 uA; the filler code 65535 would give about 44.3 mA.
  return ClampToInt32(OutputCodeToMilliamps(P.OutputCode) * 1000.0);
}

}  // namespace

double OutputCodeToMilliamps(double Code) {
  return Code * 20.0 / kOutputCodesPer20mA + kOutputZeroMa;
}

uint16_t ImageCrc(const uint8_t* Image) {
  return Crc16(Image, kCrcOffset);
}

TTable::TTable() {
  Reset();
  MakeTable();  // start from the image of an empty table rather than zero words
  // MakeTable marks the image Built, so the source is set back to None afterwards, because an
  // empty image is no real table.
  ImageSource = TImageSource::None;
}

void TTable::Reset() {
  Points.clear();
  PointsFromImage = false;
}

bool TTable::AddRawPoint(uint16_t InputCode, uint16_t OutputCode) {
  try {
    Points.push_back(TTablePoint{InputCode, OutputCode});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Example: 14 mA gives |10| x 1625.6 = 16256; 2 mA gives 3251.2, which rounds to 3251 under the
// default rounding mode.
int32_t OutputCodeForCurrent(double Current) {
  const double code =
      std::nearbyint(std::fabs(Current - kOutputZeroMa) / (20.0 / kOutputCodesPer20mA));
  if (!(code <= 65535.0)) return -1;  // also refuses NaN and infinities
  return static_cast<int32_t>(code);
}

bool TTable::AddPoint(int InputCode, double Current) {
  const int32_t code = OutputCodeForCurrent(Current);
  if (code < 0) throw std::range_error(kOutputCodeRangeText);
  // The cast keeps the low 16 bits of InputCode, so -1 becomes 0xFFFF.
  return AddRawPoint(static_cast<uint16_t>(InputCode), static_cast<uint16_t>(code));
}

bool TTable::MakeTable() {
  if (Points.size() > static_cast<size_t>(kMaxTablePoints)) {
    throw std::range_error("more than 15 table points");
  }
  for (int k = 0; k < kMaxTablePoints; ++k) {
    const bool used = static_cast<size_t>(k) < Points.size();
    Image[2 * k] = used ? Points[k].InputCode : kFillerCode;
    Image[2 * k + 1] = used ? Points[k].OutputCode : kFillerCode;
  }
  // Word 30 is set before the CRC is taken, because the CRC covers bytes 0..61, which include it.
  Image[kCrcWord - 1] = kFillerCode;
  Image[kCrcWord] = ImageCrc(ImageBytes().data());
  if (!PointsFromImage) ImageSource = TImageSource::Built;
  return true;
}

void TTable::LoadDataToPoints() {
  for (int k = 0; k < kMaxTablePoints; ++k) AddRawPoint(Image[2 * k], Image[2 * k + 1]);
  PointsFromImage = true;
}

std::array<uint8_t, kTableImageBytes> TTable::ImageBytes() const {
  std::array<uint8_t, kTableImageBytes> bytes{};
  for (int w = 0; w < kTableImageWords; ++w) putU16le(bytes.data() + 2 * w, Image[w]);
  return bytes;
}

int32_t CodeToMicroamps(const std::vector<TTablePoint>& Points, uint16_t Code) {
  // Only real points take part: a table read from the device ends in filler pairs, whose
  // input code would read as -1 and bend the last segment.
  TTablePoint real[kMaxTablePoints];
  int n = 0;
  for (const TTablePoint& p : Points) {
    if (n == kMaxTablePoints) break;
    if (!IsFiller(p)) real[n++] = p;
  }
  if (n == 0) return 0;

  const int s = static_cast<int16_t>(Code);
  auto input = [&](int k) { return static_cast<int>(static_cast<int16_t>(real[k].InputCode)); };
  auto nearest = [&] {
    int best = 0;
    for (int k = 1; k < n; ++k) {
      if (std::abs(input(k) - s) < std::abs(input(best) - s)) best = k;
    }
    return PointMicroamps(real[best]);
  };
  if (n < 2) return nearest();

  // i ends at the first point whose input is not below s, or at the last point. It is moved to 1
  // when that is the first point, so codes below the first point follow the first segment. Points
  // are taken in list order, not sorted.
  int i = 0;
  while (i < n - 1 && input(i) < s) ++i;
  if (i == 0) i = 1;
  const int dIn = input(i) - input(i - 1);
  if (dIn == 0) return nearest();
  const int dOut = static_cast<int>(real[i].OutputCode) - static_cast<int>(real[i - 1].OutputCode);
  const double k = static_cast<double>(dOut) / dIn;
  // Example: with points (100, 0) and (200, 16256) and code 150, i = 1 and k = 162.56, so out =
  // 8128, which is 9 mA or 9000 uA. Code 50 gives out = -8128, which is -1 mA.
  const double out = (s - input(i - 1)) * k + real[i - 1].OutputCode;
  return ClampToInt32(OutputCodeToMilliamps(out) * 1000.0);
}

}  // namespace qvcal::qv2_1
