/*
 * Builds the uncertainty budget of one point. PointBudget converts the settings and the point's
 * conditions into five standard uncertainties, appended in a fixed order, combines them as a root
 * sum of squares, and scales that by the coverage factor. SampleStandardDeviation gives a
 * repeatability figure that fits the point's RepeatabilityMa.
 */
#include "certificate/uncertainty.h"

#include <cmath>

namespace qvcal::certificate {

namespace {

// A rectangular distribution of half-width A has the standard deviation A / sqrt(3).
double Rectangular(double HalfWidth) {
  return std::fabs(HalfWidth) / std::sqrt(3.0);
}

}  // namespace

std::optional<double> SampleStandardDeviation(const std::vector<double>& Values) {
  // The divisor is n − 1, so at least two values are needed; a single cycle yields no
  // repeatability.
  if (Values.size() < 2) return std::nullopt;
  double mean = 0;
  for (const double v : Values) mean += v;
  mean /= static_cast<double>(Values.size());
  double sum = 0;
  for (const double v : Values) sum += (v - mean) * (v - mean);
  return std::sqrt(sum / static_cast<double>(Values.size() - 1));
}

TUncertaintyBudget PointBudget(const TUncertaintySettings& S, const TPointConditions& P) {
  TUncertaintyBudget b;
  b.CoverageFactor = S.CoverageFactor;
  // Example: 0.1 % of a 12 mA reading plus 0.05 % of a 20 mA range gives 0.012 + 0.010 = 0.022 mA,
  // which the rectangular rule turns into about 0.0127 mA.
  const double specLimit = S.MeterReadingPct.value_or(0) / 100.0 * std::fabs(P.ReadMa) +
                           S.MeterRangePct.value_or(0) / 100.0 * S.MeterRangeMa.value_or(0);
  b.Components.push_back({kSourceMeterAccuracy, Rectangular(specLimit)});
  // One digit wide: half a digit either side.
  b.Components.push_back(
      {kSourceMeterResolution, Rectangular(S.MeterResolutionMa.value_or(0) / 2)});
  // Example: 0.1 % becomes 0.0005; at 1.6 mA/tf and 5 tf the component is 8 mA × 0.0005 = 0.004
  // mA.
  const double forceStandard = S.ForceRelativePct.value_or(0) / 100.0 / 2.0;  // k = 2 to k = 1
  b.Components.push_back(
      {kSourceForce, std::fabs(P.SensitivityMaPerTf * P.LoadTf) * forceStandard});
  b.Components.push_back({kSourceRepeatability, P.RepeatabilityMa.value_or(0)});
  // A resolution in the settings wins over the point's table step.
  const double step = S.TransmitterResolutionMa.value_or(P.TransmitterStepMa);
  b.Components.push_back({kSourceTransmitterResolution, Rectangular(step / 2)});
  double sum = 0;
  for (const auto& c : b.Components) sum += c.StandardMa * c.StandardMa;
  b.CombinedMa = std::sqrt(sum);
  b.ExpandedMa = b.CoverageFactor * b.CombinedMa;
  return b;
}

}  // namespace qvcal::certificate
