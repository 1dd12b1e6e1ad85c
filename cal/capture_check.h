// Whether the codes captured under the rows' loads make sense: a transmitter's input code
// moves with the load, by much the same number of codes per tonne-force between any two
// rows. A stuck or unloaded force machine, or a cable off, gives rows whose code does not
// move (or moves by a fraction of what the other rows show), and a table built from them would
// be wrong without anything to show it; the calibration stops before it writes.
//
// The rule, over the captured (ticked) rows in row order:
//   1. Over all of them the code moves by at least MinSpanCodes between the lowest and the
//      highest load (an unloaded machine, a cable off: the code stays where it is).
//   2. Each step between two neighbouring captured rows moves by no less than
//      (100 - StepBandPct) % of its load difference times the sensitivity the other steps
//      give: the median by size of their codes per tf (the lower middle one of an even
//      count), so that a stuck part does not make the moving part look wrong. The first step
//      that falls short is named: that is where the code stopped following the load.
//   3. Where most other steps stood still although the whole moved (the load came on late,
//      in one jump), the sensitivity is the whole's, end to end, and rule 2 is applied with it.
//   4. No step moves by more than (100 + StepBandPct) % of what the other steps give.
//   Skipped rows, and rows at the same load as the row before, make no step.
// Strain-gauge transmitters are linear to a fraction of a per cent, so the band of 50 % only
// catches codes that did not follow the load, never a real transmitter's curve.
#pragma once

#include <string>
#include <vector>

#include "cal/row.h"

namespace qvcal::cal {

struct TCaptureRule {
  double StepBandPct = 50;
  int MinSpanCodes = 50;
};

struct TCaptureVerdict {
  bool Ok = true;
  int Row = -1;         // the row named, when !Ok
  std::string Message;  // "row 3 (7.50 tf): ..." when !Ok
};

TCaptureVerdict CheckCapture(const std::vector<TRow>& Rows, const TCaptureRule& Rule = {});

}  // namespace qvcal::cal
