/*
 * Applies a decision rule to one error against a symmetric tolerance and writes the rule out for
 * certificates. Decide compares absolute values, with kSlack absorbing rounding at each bound.
 * Worst combines results by the enumeration's order. The name and key functions map rules and
 * results to and from text, and DecisionRuleStatement puts the limit both in % of span and in µA.
 */
#include "certificate/decision_rule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qvcal::certificate {

namespace {

// Figures computed from decimal readings land a few ulps either side of a limit they equal.
constexpr double kSlack = 1e-12;

// printf rounding to a fixed number of decimals, used only for the statement text.
std::string Fixed(double Value, int Decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", Decimals, Value);
  return buf;
}

}  // namespace

TConformity Decide(TDecisionRule Rule, double Error, double Tolerance, double U) {
  const double size = std::fabs(Error);
  const double limit = std::fabs(Tolerance);
  if (Rule == TDecisionRule::SimpleAcceptance) {
    // A reading exactly on the limit passes: an error of −0.016 against 0.016 gives Pass, the
    // slack covering a few ulps over.
    return size <= limit + kSlack ? TConformity::Pass : TConformity::Fail;
  }
  // Signs of tolerance and U are ignored. With tolerance 0.016 and U 0.004, sizes of 0.010, 0.014,
  // 0.018 and 0.025 give Pass, ConditionalPass, ConditionalFail and Fail. When U exceeds the
  // tolerance, limit − w is negative and nothing passes outright.
  const double w = std::fabs(U);
  if (size <= limit - w + kSlack) return TConformity::Pass;
  if (size <= limit + kSlack) return TConformity::ConditionalPass;
  if (size <= limit + w + kSlack) return TConformity::ConditionalFail;
  return TConformity::Fail;
}

TConformity Worst(const std::vector<TConformity>& Results) {
  TConformity worst = TConformity::Pass;
  // Relies on the enumeration's order, Pass lowest and Fail highest; an empty list leaves Pass.
  for (const TConformity r : Results) worst = std::max(worst, r);
  return worst;
}

const char* ConformityName(TConformity Result) {
  switch (Result) {
    case TConformity::Pass:
      return "pass";
    case TConformity::ConditionalPass:
      return "conditional pass";
    case TConformity::ConditionalFail:
      return "conditional fail";
    case TConformity::Fail:
      return "fail";
  }
  return "fail";
}

const char* DecisionRuleKey(TDecisionRule Rule) {
  return Rule == TDecisionRule::GuardBand ? "guard-band" : "simple";
}

// Case-sensitive; any other key gives nullopt.
std::optional<TDecisionRule> DecisionRuleFromKey(const std::string& Key) {
  if (Key == "simple") return TDecisionRule::SimpleAcceptance;
  if (Key == "guard-band") return TDecisionRule::GuardBand;
  return std::nullopt;
}

std::string DecisionRuleStatement(TDecisionRule Rule, double TolerancePct, double SpanMa) {
  // The tolerance in µA is span × % / 100 × 1000. A 16 mA span at 0.1 % reads "0.100 % of the span
  // (16.0 µA of 16.00 mA)".
  const std::string limit = Fixed(TolerancePct, 3) + " % of the span (" +
                            Fixed(SpanMa * TolerancePct / 100.0 * 1000.0, 1) + " µA of " +
                            Fixed(SpanMa, 2) + " mA)";
  if (Rule == TDecisionRule::SimpleAcceptance) {
    return "Decision rule (ILAC-G8, simple acceptance): a point conforms when the size of its "
           "error is at most " +
           limit +
           "; the expanded uncertainty is stated beside each point "
           "and not subtracted from the limit (shared risk).";
  }
  return "Decision rule (ILAC-G8, guard band w = U): the tolerance is " + limit +
         ". A point passes when the size of its error is at most the tolerance less its expanded "
         "uncertainty U, is a conditional pass when within the tolerance by U or less, a "
         "conditional fail when outside it by U or less, and fails when outside it by more "
         "than U.";
}

}  // namespace qvcal::certificate
