#include "cal/point_check.h"

#include <cstddef>

namespace qvcal {

namespace {

// -1 falling, +1 rising, 0 level.
int Direction(double From, double To) {
  return To > From ? 1 : (To < From ? -1 : 0);
}

// The values run one way: every step goes with the first step that moves, or stays level.
template <class TGet>
bool OneWay(const std::vector<TTickedPoint>& Points, TGet Get) {
  int way = 0;
  for (std::size_t i = 1; i < Points.size(); ++i) {
    const int step = Direction(Get(Points[i - 1]), Get(Points[i]));
    if (step == 0) continue;
    if (way == 0) way = step;
    if (step != way) return false;
  }
  return true;
}

}  // namespace

bool PointsCanMakeTable(const std::vector<TTickedPoint>& Points) {
  if (Points.size() < 2) return false;
  for (std::size_t i = 0; i < Points.size(); ++i) {
    for (std::size_t j = i + 1; j < Points.size(); ++j) {
      if (Points[i].InputCode == Points[j].InputCode) return false;
    }
  }
  return OneWay(Points, [](const TTickedPoint& P) { return static_cast<double>(P.InputCode); }) &&
         OneWay(Points, [](const TTickedPoint& P) { return P.Current; });
}

}  // namespace qvcal
