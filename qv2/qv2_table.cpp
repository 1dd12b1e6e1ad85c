#include "qv2/qv2_table.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "link/frame_codec.h"

namespace qvcal::qv2 {

namespace {

// long double is the 64-bit-mantissa format on the targets we build for (x86-64 Linux and
// MinGW-w64); nearbyintl under the default rounding mode rounds halves to even.
using Real = long double;

// The code of a rounded value, or empty when it leaves 0..65535 (or is not a number).
std::optional<uint16_t> CodeOf(Real Value) {
  const Real r = std::nearbyintl(Value);
  if (!(r >= 0 && r <= 65535)) return std::nullopt;
  return static_cast<uint16_t>(r);
}

constexpr uint16_t kOutOfRange = 0xFFFF;

bool InputCodeValid(int Code) {
  return Code >= 0 && Code <= kMaxInputCode;
}

}  // namespace

uint16_t ImageChecksum(const uint8_t* Image) {
  uint16_t sum = 0;
  for (int k = 0; k < kTableEntries - 1; ++k)
    sum = static_cast<uint16_t>(sum + getU16le(Image + 2 * k));
  return sum;
}

void TTable::Clear() {
  Points.clear();
}

std::optional<uint16_t> TTable::CurrentToCode(bool Mode24, double Current) {
  Real span = 16;
  if (Mode24) {
    span = 24;
    // Raised and stored back as a double, so both ranges share one expression below.
    Current += 4;
  }
  return CodeOf(Real(65535) / span * (Real(Current) - 4));
}

bool TTable::AppendPoint(uint16_t InputCode, bool Mode24, double Current) {
  // The input code indexes the entries: a code past them could never be built.
  if (!InputCodeValid(InputCode)) return false;
  const std::optional<uint16_t> code = CurrentToCode(Mode24, Current);
  if (!code) return false;
  try {
    Points.push_back({InputCode, *code});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool TTable::PrependZeroPoint(bool Mode24) {
  const uint16_t zeroCode = Mode24 ? *CurrentToCode(true, 4.0) : 0;
  if (Points.size() < 2) {
    // Too few points to find the step; the 4 mA point is still put in front, and the list is
    // refused here and again by the builder.
    const TTablePoint first = Points.empty() ? TTablePoint{} : Points.front();
    try {
      Points.insert(Points.begin(), first);
    } catch (const std::bad_alloc&) {
      return false;
    }
    Points[0].OutputCode = zeroCode;
    return false;
  }
  const int step = int(Points[1].InputCode) - int(Points[0].InputCode);
  const int input = int(Points[0].InputCode) - step;
  // One step below the first point must still index the entries; the 16-bit arithmetic would
  // otherwise carry it round to a code far past them.
  if (!InputCodeValid(input)) return false;
  try {
    Points.insert(Points.begin(), TTablePoint{static_cast<uint16_t>(input), zeroCode});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool TTable::AppendExtrapolatedPoint() {
  const size_t n = Points.size();
  if (n < 2) {
    try {
      Points.push_back({});
    } catch (const std::bad_alloc&) {
      return false;
    }
    return false;
  }
  const TTablePoint& a = Points[n - 2];
  const TTablePoint& b = Points[n - 1];
  const int input = 2 * int(b.InputCode) - int(a.InputCode);
  // The input code indexes the entries: one past them cannot be built, so the list is refused.
  if (!InputCodeValid(input)) return false;
  // The output step is the last one carried on; the running sums of the point table's currents
  // can put it one code past the range (65536 for a full-load row at 20 mA), which the
  // transmitter cannot produce anyway: it is limited to the range instead of refused.
  const int output = std::clamp(2 * int(b.OutputCode) - int(a.OutputCode), 0, 65535);
  try {
    Points.push_back({static_cast<uint16_t>(input), static_cast<uint16_t>(output)});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::optional<uint16_t> TTable::Interpolate(uint16_t X0, uint16_t X1, uint16_t X, uint16_t Y0,
                                            uint16_t Y1) {
  if (X1 == X0) return std::nullopt;
  const Real t = Real(int(Y1) - int(Y0)) / Real(int(X1) - int(X0)) * Real(int(X) - int(X0)) + Y0;
  return CodeOf(t).value_or(kOutOfRange);
}

uint16_t TTable::Extrapolate(uint16_t X0, uint16_t X, double Slope, uint16_t Y0) {
  return CodeOf(Real(int(X) - int(X0)) * Real(Slope) + Y0).value_or(kOutOfRange);
}

bool TTable::BuildImage(bool Mode24) {
  const size_t n = Points.size();
  if (n < 2) return false;
  for (const TTablePoint& p : Points) {
    if (!InputCodeValid(p.InputCode)) return false;
  }

  // Built aside and kept only when whole: a refused list leaves the last good table in place.
  std::array<uint16_t, kTableEntries> e{};

  // Inner range: each pair of neighbours in list order, from its lower input code to its
  // higher; a later pair overwrites where ranges overlap.
  for (size_t i = 0; i + 1 < n; ++i) {
    TTablePoint a = Points[i];
    TTablePoint b = Points[i + 1];
    if (a.InputCode == b.InputCode) return false;
    if (b.InputCode < a.InputCode) std::swap(a, b);
    for (int j = a.InputCode; j <= b.InputCode; ++j) {
      e[j] = *Interpolate(a.InputCode, b.InputCode, static_cast<uint16_t>(j), a.OutputCode,
                          b.OutputCode);
    }
  }

  // Ends: the lowest and the highest input code, the last in the list winning a tie.
  uint16_t xmin = kMaxInputCode, ymin = 0, xmax = 0, ymax = 0xFFFF;
  for (const TTablePoint& p : Points) {
    if (p.InputCode <= xmin) {
      xmin = p.InputCode;
      ymin = p.OutputCode;
    }
    if (p.InputCode >= xmax) {
      xmax = p.InputCode;
      ymax = p.OutputCode;
    }
  }

  if (!Mode24) {
    // 4..20 mA: flat below the lowest and above the highest point.
    for (int j = 0; j <= xmin; ++j) e[j] = ymin;
    for (int j = xmax; j < kTableEntries; ++j) e[j] = ymax;
  } else {
    // 0..24 mA: a line from the range's end at input code 0 up (or down) to the lowest point,
    // and the last segment's slope carried on past the highest point.
    if (xmin == 0) return false;
    const uint16_t start = ymin > ymax ? 0xFFFF : 0;
    for (int j = 0; j <= xmin; ++j) {
      e[j] = *Interpolate(0, xmin, static_cast<uint16_t>(j), start, ymin);
    }
    const TTablePoint& p1 = Points[n - 2];
    const TTablePoint& p2 = Points[n - 1];
    const double slope = static_cast<double>(Real(int(p2.OutputCode) - int(p1.OutputCode)) /
                                             Real(int(p2.InputCode) - int(p1.InputCode)));
    for (int j = xmax; j < kTableEntries; ++j) {
      e[j] = Extrapolate(xmax, static_cast<uint16_t>(j), slope, ymax);
    }
  }

  // The last entry carries the checksum of the others instead of its own value.
  uint16_t sum = 0;
  for (int k = 0; k < kTableEntries - 1; ++k) sum = static_cast<uint16_t>(sum + e[k]);
  e[kTableEntries - 1] = sum;

  Entries = e;
  for (int k = 0; k < kTableEntries; ++k) putU16le(&Image[2 * k], Entries[k]);
  return true;
}

}  // namespace qvcal::qv2
