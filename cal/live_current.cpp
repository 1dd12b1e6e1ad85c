/*
 * Converts between first-family output codes and mA on a full scale of 65535, and turns either
 * family's live reading into mA.
 */
#include "cal/live_current.h"

#include "base/window_sink.h"

namespace qvcal::cal {

namespace {

constexpr double kFullCode = 65535.0;

}  // namespace

double FirstFamilyCodeToMa(double Code, bool Mode24) {
  // For example, code 32768 in 4..20 mA gives 32768 x 16 / 65535 + 4, about 12.0 mA.
  return Mode24 ? Code * 24.0 / kFullCode : Code * 16.0 / kFullCode + 4.0;
}

double FirstFamilyMaToCode(double Ma, bool Mode24) {
  return Mode24 ? Ma * kFullCode / 24.0 : (Ma - 4.0) * kFullCode / 16.0;
}

double OutputSpanMa(int Family, bool Mode24) {
  return Family == 1 && Mode24 ? 24.0 : 16.0;
}

double LiveReadingToMa(unsigned Msg, int64_t Value, bool Mode24) {
  if (Msg == WM_CURRENT_VALUE) return static_cast<double>(Value) / 1000.0;
  return FirstFamilyCodeToMa(static_cast<double>(Value), Mode24);
}

}  // namespace qvcal::cal
