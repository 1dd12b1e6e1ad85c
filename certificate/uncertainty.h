// The measurement uncertainty of one reading of a verification run, evaluated as the GUM does:
// each source as a standard uncertainty in mA, the combined standard uncertainty as their root
// sum of squares (the sources are taken as uncorrelated), and the expanded uncertainty with the
// coverage factor k = 2 (about 95 % for a near-normal distribution).
//
// Sources:
// - the reference meter's stated accuracy, ± (% of reading + % of range), a rectangular limit;
// - the reference meter's resolution, a rectangular interval of one digit;
// - the force machine's relative uncertainty (as its certificate states it, expanded, k = 2),
//   carried into mA through the transmitter's sensitivity (mA per t·f) at the point's load;
// - the repeatability of the readings: the standard deviation of the point's readings over the
//   cycles (type A; none with one cycle);
// - the transmitter's resolution: one step of its output, a rectangular interval.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qvcal::certificate {

// The figures the budget is made from. They belong to the reference instruments and are kept
// with them in the instrument register; a figure not given counts as 0 and is named in the
// certificate's remarks.
struct TUncertaintySettings {
  std::optional<double> MeterReadingPct;          // ± % of reading
  std::optional<double> MeterRangePct;            // ± % of range
  std::optional<double> MeterRangeMa;             // the range the meter measured on
  std::optional<double> MeterResolutionMa;        // one digit
  std::optional<double> ForceRelativePct;         // expanded (k = 2), % of the applied load
  std::optional<double> TransmitterResolutionMa;  // one output step; none: the family's step
  double CoverageFactor = 2.0;
};

struct TUncertaintyComponent {
  std::string Source;
  double StandardMa = 0;
};

struct TUncertaintyBudget {
  std::vector<TUncertaintyComponent> Components;  // in the order listed above
  double CombinedMa = 0;
  double ExpandedMa = 0;
  double CoverageFactor = 2.0;
};

// The source names used in Components.
inline constexpr const char* kSourceMeterAccuracy = "reference meter accuracy";
inline constexpr const char* kSourceMeterResolution = "reference meter resolution";
inline constexpr const char* kSourceForce = "force machine (through the sensitivity)";
inline constexpr const char* kSourceRepeatability = "repeatability";
inline constexpr const char* kSourceTransmitterResolution = "transmitter resolution";

struct TPointConditions {
  double ReadMa = 0;                      // the reading
  double LoadTf = 0;                      // the load applied
  double SensitivityMaPerTf = 0;          // the transmitter's: span over full load
  std::optional<double> RepeatabilityMa;  // the standard deviation over the cycles
  double TransmitterStepMa = 0;           // the table's output step (cal::TTransferCurve), used
                                          // when the settings give no resolution
};

TUncertaintyBudget PointBudget(const TUncertaintySettings& Settings, const TPointConditions& Point);

// The sample standard deviation of Values; none with fewer than two.
std::optional<double> SampleStandardDeviation(const std::vector<double>& Values);

}  // namespace qvcal::certificate
