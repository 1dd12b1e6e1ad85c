// What a live reading means in mA, once for both families and both front ends.
//
// The first family reports its output code (WM_RAW_VALUE): 0..65535 spread over the output
// range, 4..20 mA or 0..24 mA. The second family reports the current its table assigns, in
// microamperes (WM_CURRENT_VALUE).
#pragma once

#include <cstdint>

namespace qvcal::cal {

// The current of a first-family output code: Code x 16 / 65535 + 4 (4..20 mA) or
// Code x 24 / 65535 (0..24 mA).
double FirstFamilyCodeToMa(double Code, bool Mode24);
// The output code of a first-family current, the inverse of FirstFamilyCodeToMa (not rounded).
double FirstFamilyMaToCode(double Ma, bool Mode24);
// The span of a family's output range in mA: 24 for the first family's 0..24 mA range, else 16.
double OutputSpanMa(int Family, bool Mode24);
// A live reading (WM_RAW_VALUE or WM_CURRENT_VALUE and its value) in mA.
double LiveReadingToMa(unsigned Msg, int64_t Value, bool Mode24);

}  // namespace qvcal::cal
