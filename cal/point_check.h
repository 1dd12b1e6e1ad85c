// Whether the operator's ticked rows can make a calibration table at all. A table through
// fewer than two points holds the output still at every load; two points on one input code
// give a segment without slope; an order of codes or currents that turns back maps one load
// to two outputs (the output rises, then falls or jumps). Such tables are refused before
// anything is sent. A table that falls from start to end is a table.
#pragma once

#include <cstdint>
#include <vector>

namespace qvcal {

struct TTickedPoint {
  int32_t InputCode = 0;
  double Current = 0.0;  // mA
};

// Points in row order.
bool PointsCanMakeTable(const std::vector<TTickedPoint>& Points);

}  // namespace qvcal
