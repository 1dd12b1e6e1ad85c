// What a certificate takes from the laboratory's settings rather than from the calibration's
// records: the laboratory, the authoriser, the decision rule, and, for records that do not name
// them, the reference standards with their uncertainty figures. They are kept in the
// instruments file (a JSON object):
//
//   {"laboratory": {"name", "address", "accreditation", "country": "RU"},
//    "authoriser": {"name", "role"}, "operator_role": "...", "decision_rule": "simple" |
//    "guard-band", "procedure": "...", "current_meter":
//    {"name", "serial", "certificate", "issuer", "due", "accuracy_pct_of_reading",
//                      "accuracy_pct_of_range", "range_ma", "resolution_ma"},
//    "force_machine": {"name", "serial", "certificate", "issuer", "due",
//    "relative_uncertainty_pct"}, "transmitter_resolution_ma": 0.0005}
//
// ("authoriser" and "operator" may also be plain names.) A member of another type is passed
// over and named in Problems. The first issue of a certificate records what it took from here
// and from the instrument register (IssueDetails) with its number in the certificate register;
// a re-issue prints those again.
// The conditions are never taken from here: only the calibration's record holds them.
#pragma once

#include <string>
#include <vector>

#include "certificate/certificate.h"
#include "journal/journal_record.h"
#include "journal/record_store.h"

namespace qvcal::certificate {

struct TCertificateSettings {
  TLaboratory Laboratory;
  TPerson Authoriser;
  std::string OperatorRole = "calibration technician";
  TDecisionRule Rule = TDecisionRule::SimpleAcceptance;
  std::string Procedure;
  std::string DefaultOperator;
  std::vector<TReferenceStandard> References;  // as registered now
  std::vector<TUncertaintySettings> Figures;   // each one's uncertainty figures, by index
  TUncertaintySettings Uncertainty;            // all the registered figures together
  std::vector<std::string> Problems;
};

TCertificateSettings SettingsFromJson(const journal::TJson& File);

// The per-user instruments file: $QVCAL_INSTRUMENTS, else instruments.json in the user's
// settings folder (base/user_folders.h); empty when the system names no home.
std::string InstrumentsPath();

// The settings from the instruments file; none given when there is no file. A file that is
// not a JSON object is named in Problems.
TCertificateSettings ReadCertificateSettings(const std::string& Path);

// One reference standard and its uncertainty figures from an instrument's object (the
// register's or a record's); Role names it when the object has no "role".
TReferenceStandard ReferenceOf(const journal::TJson& Instrument, const std::string& Role);
void AddUncertaintyFigures(const journal::TJson& Instrument, TUncertaintySettings& Into);
// The figures From gives, over those of Into.
void OverlayFigures(const TUncertaintySettings& From, TUncertaintySettings& Into);

// The register of reference instruments of the store, in place of the instruments file's:
// each instrument with its role ("meter" is the current meter) and the uncertainty figures of
// its details.
void UseRegister(const std::vector<journal::TInstrument>& Register, TCertificateSettings& Into);

// What an issue records of Settings, in the instruments file's own shape: the laboratory, the
// authoriser, the operator's role and default name, the decision rule, the procedure, and the
// reference standards with their figures ("references": instruments' objects) that stand in for
// those the records do not name.
journal::TJson IssueDetails(const TCertificateSettings& Settings);
// Those of an issue's recorded details in place of Into's.
void UseIssueDetails(const journal::TJson& Details, TCertificateSettings& Into);

// Conditions as text from an object of them ("temperature_c", "humidity_pct", others as given).
std::string ConditionsText(const journal::TJson& Conditions);

}  // namespace qvcal::certificate
