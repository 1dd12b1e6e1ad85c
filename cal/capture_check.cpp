#include "cal/capture_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qvcal::cal {

namespace {

struct TStep {
  int From = 0;  // row indices
  int To = 0;
  double Codes = 0;  // the code's move
  double Load = 0;   // the load's, in tf
};

std::string Tf(double Load) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", Load);
  return b;
}

std::string RowName(const std::vector<TRow>& Rows, int Row) {
  return "row " + std::to_string(Row) + " (" + Tf(Rows[static_cast<size_t>(Row)].LoadTf) + " tf)";
}

constexpr const char* kCauses =
    ": is the force machine stuck or not loading, or the transmitter's cable off?";

}  // namespace

TCaptureVerdict CheckCapture(const std::vector<TRow>& Rows, const TCaptureRule& Rule) {
  std::vector<int> captured;
  for (size_t i = 0; i < Rows.size(); ++i) {
    if (Rows[i].Ticked()) captured.push_back(static_cast<int>(i));
  }
  if (captured.size() < 2) return {};
  const auto load = [&](int Row) { return Rows[static_cast<size_t>(Row)].LoadTf; };
  const auto code = [&](int Row) { return Rows[static_cast<size_t>(Row)].InputCode; };

  // Rule 1: the code moves at all over the loads.
  const auto [low, high] = std::minmax_element(captured.begin(), captured.end(),
                                               [&](int A, int B) { return load(A) < load(B); });
  if (load(*high) > load(*low) && std::abs(code(*high) - code(*low)) < Rule.MinSpanCodes) {
    TCaptureVerdict v;
    v.Ok = false;
    v.Row = *high;
    v.Message = RowName(Rows, *high) + ": the input code moved by " +
                std::to_string(code(*high) - code(*low)) + " from " + RowName(Rows, *low) +
                ", less than " + std::to_string(Rule.MinSpanCodes) + " codes" + kCauses;
    return v;
  }

  // Rules 2 and 3: each step against the others.
  std::vector<TStep> steps;
  for (size_t k = 1; k < captured.size(); ++k) {
    const int a = captured[k - 1], b = captured[k];
    const double dLoad = load(b) - load(a);
    if (std::fabs(dLoad) < 1e-9) continue;
    steps.push_back({a, b, static_cast<double>(code(b) - code(a)), dLoad});
  }
  if (steps.size() < 2) return {};
  const double band = Rule.StepBandPct / 100.0;
  // The codes per tf the other steps give: their median by size (the lower middle one of an
  // even count), so that a stuck part does not make the moving part look wrong.
  const auto reference = [&](size_t K) {
    std::vector<double> others;
    for (size_t j = 0; j < steps.size(); ++j) {
      if (j != K) others.push_back(steps[j].Codes / steps[j].Load);
    }
    std::sort(others.begin(), others.end(),
              [](double A, double B) { return std::fabs(A) < std::fabs(B); });
    return others[(others.size() - 1) / 2];
  };
  const auto fail = [&](const TStep& S, double Expected, const char* How) {
    TCaptureVerdict v;
    v.Ok = false;
    v.Row = S.To;
    v.Message = RowName(Rows, S.To) + ": the input code moved by " +
                std::to_string(static_cast<long long>(S.Codes)) + " from " + RowName(Rows, S.From) +
                ", " + How + " the " +
                std::to_string(static_cast<long long>(std::lround(Expected))) +
                " the other rows give (within " +
                std::to_string(static_cast<int>(Rule.StepBandPct)) + " %)" + kCauses;
    return v;
  };
  bool othersStill = false;  // some step's others mostly did not move
  for (size_t k = 0; k < steps.size(); ++k) {
    const double e = reference(k) * steps[k].Load;
    if (std::fabs(e) < 1.0) {
      othersStill = true;
      continue;
    }
    if (steps[k].Codes / e < 1.0 - band) return fail(steps[k], e, "far less than");
  }
  if (othersStill) {
    // Most steps stood still while the whole moved (rule 1): the load came on late or in a
    // jump. The first step that stood still is where the code stopped following the load.
    const double perTf = (code(*high) - code(*low)) / (load(*high) - load(*low));
    for (const TStep& s : steps) {
      const double e = perTf * s.Load;
      if (s.Codes / e < 1.0 - band) return fail(s, e, "far less than");
    }
  }
  for (size_t k = 0; k < steps.size(); ++k) {
    const double e = reference(k) * steps[k].Load;
    if (std::fabs(e) >= 1.0 && steps[k].Codes / e > 1.0 + band) {
      return fail(steps[k], e, "far more than");
    }
  }
  return {};
}

}  // namespace qvcal::cal
