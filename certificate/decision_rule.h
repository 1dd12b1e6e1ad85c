// The decision rule of a statement of conformity, as ILAC-G8 describes them, applied to one
// error against a tolerance (both in the same unit, the tolerance as a symmetric limit).
//
// - Simple acceptance (shared risk): the error within the tolerance passes, else fails; the
//   uncertainty is stated but does not move the limit.
// - Guard band of the expanded uncertainty (w = U): within the tolerance by more than U passes;
//   within it by U or less is a conditional pass; outside it by U or less a conditional fail;
//   outside it by more than U fails.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qvcal::certificate {

enum class TDecisionRule { SimpleAcceptance, GuardBand };

// Worst last: the order in which results are combined.
enum class TConformity { Pass, ConditionalPass, ConditionalFail, Fail };

TConformity Decide(TDecisionRule Rule, double Error, double Tolerance, double ExpandedUncertainty);

// The worst of the results; Pass for none.
TConformity Worst(const std::vector<TConformity>& Results);

// "pass", "conditional pass", "conditional fail", "fail".
const char* ConformityName(TConformity Result);

// The rule's name as settings and records give it: "simple" or "guard-band".
const char* DecisionRuleKey(TDecisionRule Rule);
std::optional<TDecisionRule> DecisionRuleFromKey(const std::string& Key);

// The sentence that states the rule applied, with the tolerance, for the certificate.
std::string DecisionRuleStatement(TDecisionRule Rule, double TolerancePct, double SpanMa);

}  // namespace qvcal::certificate
