/*
 * Writes a certificate as DCC XML, building one string through TXml, which indents each line by
 * its nesting depth. CertificateDcc writes the administrative data first: software, core data with
 * dates, item, laboratory, persons, customer and statements. Then come the measurement results in
 * a fixed order: as-found run, adjustment, as-left run. Run turns the result points into parallel
 * lists, one per quantity, so position i of every list belongs to the same reading. Empty text
 * fields become kNotRecorded through OrNot.
 */
#include "certificate/dcc_writer.h"

#include <cctype>
#include <cstdio>

#include "base/markup_text.h"
#include "certificate/certificate_blocks.h"
#include "qvcal_version.h"

namespace qvcal::certificate {

namespace {

// Nine significant digits in the shortest form: 0.1 gives "0.1" and 1e-10 gives "1e-10".
std::string Num(double Value) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.9g", Value);
  return buf;
}

std::string OrNot(const std::string& Text) {
  return Text.empty() ? kNotRecorded : Text;
}

// The date part of an ISO 8601 time; Fallback when it has none.
std::string DateOf(const std::string& Time, const std::string& Fallback) {
  // Only the shape is checked, four characters, a dash, two, a dash, two; a time such as "12:00"
  // is too short and yields Fallback.
  const std::string d = Time.size() >= 10 ? Time.substr(0, 10) : "";
  const bool shaped = d.size() == 10 && d[4] == '-' && d[7] == '-';
  return shaped ? d : Fallback;
}

// Open writes and then deepens, and Close shallows and then writes, so a closing tag lines up with
// its opening. Tags are not checked, so callers must close in the reverse order of opening.
class TXml {
 public:
  std::string Out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  void Open(const std::string& Tag, const std::string& Attributes = "") {
    Out += Indent() + "<" + Tag + (Attributes.empty() ? "" : " " + Attributes) + ">\n";
    ++Depth;
  }
  void Close(const std::string& Tag) {
    --Depth;
    Out += Indent() + "</" + Tag + ">\n";
  }
  void Leaf(const std::string& Tag, const std::string& Text) {
    Out += Indent() + "<" + Tag + ">" + MarkupEscape(Text) + "</" + Tag + ">\n";
  }
  // A dcc:textType or richContentType element of one English content.
  void Text(const std::string& Tag, const std::string& Content) {
    Open(Tag);
    Out += Indent() + "<dcc:content lang=\"en\">" + MarkupEscape(Content) + "</dcc:content>\n";
    Close(Tag);
  }

 private:
  int Depth = 0;
  std::string Indent() const { return std::string(static_cast<size_t>(Depth) * 2, ' '); }
};

// Values joined by single spaces, the form of a D-SI XMLList; no values give an empty string.
std::string List(const std::vector<double>& Values) {
  std::string s;
  for (const double v : Values) {
    if (!s.empty()) s += ' ';
    s += Num(v);
  }
  return s;
}

// A quantity of a real list: values in one unit, with the expanded uncertainty when given.
void RealList(TXml& X, const std::string& Name, const std::string& RefType,
              const std::vector<double>& Values, const std::string& Unit,
              const std::vector<double>* Expanded = nullptr, double K = 2) {
  X.Open("dcc:quantity", "refType=\"" + RefType + "\"");
  X.Text("dcc:name", Name);
  X.Open("si:realListXMLList");
  X.Leaf("si:valueXMLList", List(Values));
  X.Leaf("si:unitXMLList", Unit);
  if (Expanded) {
    X.Open("si:expandedUncXMLList");
    X.Leaf("si:uncertaintyXMLList", List(*Expanded));
    X.Leaf("si:coverageFactorXMLList", Num(K));
    X.Leaf("si:coverageProbabilityXMLList", "0.95");
    X.Leaf("si:distributionXMLList", "normal");
    X.Close("si:expandedUncXMLList");
  }
  X.Close("si:realListXMLList");
  X.Close("dcc:quantity");
}

// The same order as TConformity, in DCC's camel-case spelling; the return after the switch covers
// a value outside the enumeration.
const char* DccConformity(TConformity C) {
  switch (C) {
    case TConformity::Pass:
      return "pass";
    case TConformity::ConditionalPass:
      return "conditionalPass";
    case TConformity::ConditionalFail:
      return "conditionalFail";
    case TConformity::Fail:
      return "fail";
  }
  return "fail";
}

// The e-mail element is written empty; missing name or address become kNotRecorded.
void Contact(TXml& X, const std::string& Tag, const std::string& Name, const std::string& Address) {
  X.Open(Tag);
  X.Text("dcc:name", OrNot(Name));
  X.Leaf("dcc:eMail", "");
  X.Open("dcc:location");
  X.Text("dcc:further", OrNot(Address));
  X.Close("dcc:location");
  X.Close(Tag);
}

// The date appears only when recorded; mainSigner is written only for the authoriser, whom the
// caller passes with true.
void Person(TXml& X, const TPerson& P, bool MainSigner) {
  X.Open("dcc:respPerson");
  X.Open("dcc:person");
  X.Text("dcc:name", OrNot(P.Name));
  X.Close("dcc:person");
  if (!P.Date.empty()) X.Text("dcc:description", "date " + P.Date);
  X.Leaf("dcc:role", OrNot(P.Role));
  if (MainSigner) X.Leaf("dcc:mainSigner", "true");
  X.Close("dcc:respPerson");
}

void Equipment(TXml& X, const TCertificate& C) {
  // With no reference standards, no measuringEquipments element is written at all.
  if (C.References.empty()) return;
  X.Open("dcc:measuringEquipments");
  for (const TReferenceStandard& r : C.References) {
    X.Open("dcc:measuringEquipment");
    X.Text("dcc:name", OrNot(r.Role) + ": " + OrNot(r.Name));
    X.Text("dcc:description", "calibration certificate " + OrNot(r.Certificate) + " issued by " +
                                  OrNot(r.Issuer) + ", due " + OrNot(r.Due));
    X.Open("dcc:identifications");
    X.Open("dcc:identification");
    X.Leaf("dcc:issuer", "manufacturer");
    X.Leaf("dcc:value", OrNot(r.Serial));
    X.Text("dcc:name", "serial number");
    X.Close("dcc:identification");
    X.Close("dcc:identifications");
    X.Close("dcc:measuringEquipment");
  }
  X.Close("dcc:measuringEquipments");
}

// RefType tells the as-found run from the as-left one; the method, equipment and conditions are
// repeated inside each run.
void Run(TXml& X, const TCertificate& C, const TResultRun& R, const std::string& RefType) {
  X.Open("dcc:measurementResult", "refType=\"" + RefType + "\"");
  X.Text("dcc:name", "Results " + R.Title);
  X.Text("dcc:description", "Verification record " + OrNot(R.RecordId) + " of " + OrNot(R.Time) +
                                "; readings: " + R.ReadingSource + "; span " + Fixed(R.SpanMa, 3) +
                                " mA; tolerance " + Fixed(R.TolerancePct, 3) + " % of span.");
  X.Open("dcc:usedMethods");
  X.Open("dcc:usedMethod");
  X.Text("dcc:name", "Comparison with the nominal currents of the load rows");
  X.Text("dcc:description", C.Method + (C.Procedure.empty() ? "" : " Procedure: " + C.Procedure));
  X.Close("dcc:usedMethod");
  X.Close("dcc:usedMethods");
  Equipment(X, C);
  if (!C.Conditions.empty()) {
    X.Open("dcc:influenceConditions");
    X.Open("dcc:influenceCondition");
    X.Text("dcc:name", "Conditions as recorded");
    X.Open("dcc:data");
    X.Text("dcc:text", C.Conditions);
    X.Close("dcc:data");
    X.Close("dcc:influenceCondition");
    X.Close("dcc:influenceConditions");
  }
  // Parallel lists filled in the order of R.Points; a 10 t·f load becomes 98.0665 kN.
  std::vector<double> cycle, row, load, nominal, read, u, error, errorU, errorPct, combined;
  std::string conformity, direction;
  for (const TResultPoint& p : R.Points) {
    cycle.push_back(p.Cycle);
    row.push_back(p.Row);
    load.push_back(p.LoadTf * kKiloNewtonPerTf);
    nominal.push_back(p.NominalMa);
    read.push_back(p.ReadMa);
    // The expanded uncertainty u is given both for the measured currents and for the errors.
    u.push_back(p.Budget.ExpandedMa);
    error.push_back(p.ErrorMa);
    errorPct.push_back(p.ErrorPct);
    combined.push_back(p.Budget.CombinedMa);
    // Conformities and directions are joined by spaces, one per reading, in the same order as the
    // value lists.
    if (!conformity.empty()) conformity += ' ';
    conformity += DccConformity(p.Conformity);
    if (!direction.empty()) direction += ' ';
    direction += p.Direction;
  }
  X.Open("dcc:results");
  X.Open("dcc:result");
  X.Text("dcc:name", "Output current at each load, " + std::to_string(R.Cycles) +
                         (R.Cycles == 1 ? " cycle" : " cycles") +
                         " up and down (directions in order: " + direction + ")");
  X.Open("dcc:data");
  X.Open("dcc:list");
  // With no points, no value lists are written; a noQuantity text stands in and the conformity
  // below becomes a single "fail".
  if (!R.Points.empty()) {
    RealList(X, "Cycle", "qvcal_cycle", cycle, "\\one");
    RealList(X, "Row", "qvcal_row", row, "\\one");
    RealList(X, "Load applied (from t·f)", "basic_referenceValue", load, "\\kilo\\newton");
    RealList(X, "Nominal output current", "basic_nominalValue", nominal, "\\milli\\ampere");
    RealList(X, "Output current measured", "basic_measuredValue", read, "\\milli\\ampere", &u,
             C.UncertaintySettings.CoverageFactor);
    RealList(X, "Error (measured minus nominal)", "basic_measurementError", error,
             "\\milli\\ampere", &u, C.UncertaintySettings.CoverageFactor);
    RealList(X, "Error in % of span", "basic_measurementErrorRelative", errorPct, "\\percent");
    RealList(X, "Combined standard uncertainty", "basic_standardUncertainty", combined,
             "\\milli\\ampere");
  } else {
    X.Open("dcc:quantity");
    X.Text("dcc:noQuantity", "no reading could be read from the record");
    X.Close("dcc:quantity");
  }
  X.Open("dcc:measurementMetaData");
  X.Open("dcc:metaData", "refType=\"basic_conformity\"");
  // Conformity of each reading, inside the result; the run's overall conformity follows separately
  // below.
  X.Text("dcc:declaration", "Conformity of each reading, in the order of the readings; " +
                                DecisionRuleStatement(C.Rule, R.TolerancePct, R.SpanMa));
  if (!R.Points.empty()) {
    X.Leaf("dcc:conformityXMLList", conformity);
  } else {
    X.Leaf("dcc:conformity", "fail");
  }
  X.Close("dcc:metaData");
  X.Close("dcc:measurementMetaData");
  X.Close("dcc:list");
  X.Close("dcc:data");
  X.Close("dcc:result");
  X.Close("dcc:results");
  X.Open("dcc:measurementMetaData");
  X.Open("dcc:metaData", "refType=\"basic_conformity\"");
  // Hysteresis and repeatability are optional and read "not assessed" when the run has none.
  X.Text("dcc:declaration",
         "Result of the run: largest error " + Fixed(R.LargestErrorPct, 3, true) +
             " % of span; hysteresis " +
             (R.HysteresisPct ? Fixed(*R.HysteresisPct, 3) + " %" : "not assessed") +
             "; repeatability " +
             (R.RepeatabilityPct ? Fixed(*R.RepeatabilityPct, 3) + " %" : "not assessed") +
             " (of span).");
  X.Leaf("dcc:conformity", DccConformity(R.Conformity));
  X.Close("dcc:metaData");
  X.Close("dcc:measurementMetaData");
  X.Close("dcc:measurementResult");
}

// Always written, even without points, in which case a sentence says the record lists none.
void Adjustment(TXml& X, const TCertificate& C) {
  const TAdjustment& a = C.Adjustment;
  X.Open("dcc:measurementResult", "refType=\"qvcal_adjustment\"");
  X.Text("dcc:name", "Adjustment: the table written");
  X.Text("dcc:description",
         OrNot(a.Operation) + " record " + OrNot(a.RecordId) + " of " + OrNot(a.Time) + " by " +
             OrNot(a.Program) + "; table " + a.CheckName + " " + OrNot(a.CheckHex) +
             "; read back: " + (a.Readback.empty() ? "not read back" : a.Readback) + ".");
  X.Open("dcc:results");
  X.Open("dcc:result");
  X.Text("dcc:name", "Points of the table written");
  X.Open("dcc:data");
  if (a.Points.empty()) {
    X.Text("dcc:text", "The record lists no points of the table.");
  } else {
    std::vector<double> codes, currents;
    for (const TTablePoint& p : a.Points) {
      codes.push_back(static_cast<double>(p.InputCode));
      currents.push_back(p.OutputMa);
    }
    X.Open("dcc:list");
    RealList(X, "Input code", "qvcal_inputCode", codes, "\\one");
    RealList(X, "Output current", "basic_nominalValue", currents, "\\milli\\ampere");
    X.Close("dcc:list");
  }
  X.Close("dcc:data");
  X.Close("dcc:result");
  X.Close("dcc:results");
  X.Close("dcc:measurementResult");
}

}  // namespace

std::string CertificateDcc(const TCertificate& C) {
  // Kept only when it is exactly two characters, both upper case: "RU" stays, while "ru" or "RUS"
  // become "ZZ".
  const std::string& given = C.Laboratory.Country;
  const bool iso = given.size() == 2 && std::isupper(static_cast<unsigned char>(given[0])) &&
                   std::isupper(static_cast<unsigned char>(given[1]));
  const std::string country = iso ? given : "ZZ";
  TXml x;
  x.Open("dcc:digitalCalibrationCertificate",
         "xmlns:dcc=\"https://ptb.de/dcc\" xmlns:si=\"https://ptb.de/si\" schemaVersion=\"3.1.2\"");
  x.Open("dcc:administrativeData");
  x.Open("dcc:dccSoftware");
  x.Open("dcc:software");
  x.Text("dcc:name", "qvcal");
  x.Leaf("dcc:release", QVCAL_VERSION);
  x.Close("dcc:software");
  x.Close("dcc:dccSoftware");

  // Each date falls back to the one before: issue to "1970-01-01", calibration to issue, and begin
  // (as-found time) and end (as-left time) both to calibration. With no as-found run, begin equals
  // the calibration date.
  const std::string issue = DateOf(C.IssueDate, "1970-01-01");
  const std::string calibrated = DateOf(C.CalibrationDate, issue);
  const std::string begin = C.AsFound ? DateOf(C.AsFound->Time, calibrated) : calibrated;
  const std::string end = C.AsLeft ? DateOf(C.AsLeft->Time, calibrated) : calibrated;
  x.Open("dcc:coreData");
  x.Leaf("dcc:countryCodeISO3166_1", country);
  x.Leaf("dcc:usedLangCodeISO639_1", "en");
  x.Leaf("dcc:mandatoryLangCodeISO639_1", "en");
  x.Leaf("dcc:uniqueIdentifier", NumberWithRevision(C));
  x.Leaf("dcc:beginPerformanceDate", begin);
  x.Leaf("dcc:endPerformanceDate", end);
  x.Leaf("dcc:performanceLocation", "laboratory");
  x.Close("dcc:coreData");

  x.Open("dcc:items");
  x.Open("dcc:item");
  x.Text("dcc:name", "Strain-gauge load transmitter, QV2 line, family " +
                         std::to_string(C.Item.Family) + ", output " + OrNot(C.Item.OutputRange));
  x.Open("dcc:manufacturer");
  x.Text("dcc:name", "QV2 line");
  x.Close("dcc:manufacturer");
  if (!C.Item.Model.empty()) x.Leaf("dcc:model", C.Item.Model);
  x.Open("dcc:identifications");
  x.Open("dcc:identification");
  x.Leaf("dcc:issuer", "manufacturer");
  x.Leaf("dcc:value", OrNot(C.Item.Serial));
  x.Text("dcc:name", "serial number");
  x.Close("dcc:identification");
  // Family 1 reports its identification, other families their mode; the second identification is
  // left out when the text is empty.
  const std::string reported = C.Item.Family == 1 ? C.Item.Ident : C.Item.Mode;
  if (!reported.empty()) {
    x.Open("dcc:identification");
    x.Leaf("dcc:issuer", "other");
    x.Leaf("dcc:value", reported);
    x.Text("dcc:name", C.Item.Family == 1 ? "identification reported" : "mode reported");
    x.Close("dcc:identification");
  }
  x.Close("dcc:identifications");
  x.Close("dcc:item");
  x.Close("dcc:items");

  x.Open("dcc:calibrationLaboratory");
  if (!C.Laboratory.Accreditation.empty()) {
    x.Leaf("dcc:calibrationLaboratoryCode", C.Laboratory.Accreditation);
  }
  Contact(x, "dcc:contact", C.Laboratory.Name, C.Laboratory.Address);
  x.Close("dcc:calibrationLaboratory");
  x.Open("dcc:respPersons");
  Person(x, C.Operator, false);
  Person(x, C.Authoriser, true);
  x.Close("dcc:respPersons");
  Contact(x, "dcc:customer", C.Customer.Name, C.Customer.Address);

  x.Open("dcc:statements");
  x.Open("dcc:statement", "refType=\"basic_conformity\"");
  // A conformity statement needs both an as-left run and an overall conformity; otherwise a
  // sentence says none is made.
  if (C.AsLeft && C.Conformity) {
    x.Text("dcc:declaration",
           "As left, against a tolerance of " + Fixed(C.AsLeft->TolerancePct, 3) + " % of span. " +
               DecisionRuleStatement(C.Rule, C.AsLeft->TolerancePct, C.AsLeft->SpanMa));
    x.Leaf("dcc:date", issue);
    x.Leaf("dcc:conformity", DccConformity(*C.Conformity));
  } else {
    x.Text("dcc:declaration", "No statement of conformity: there is no as-left verification.");
  }
  x.Close("dcc:statement");
  x.Open("dcc:statement");
  x.Text("dcc:declaration", "The results relate only to the item calibrated.");
  x.Close("dcc:statement");
  for (const std::string& r : C.Remarks) {
    x.Open("dcc:statement", "refType=\"qvcal_remark\"");
    x.Text("dcc:declaration", r);
    x.Close("dcc:statement");
  }
  x.Close("dcc:statements");
  x.Close("dcc:administrativeData");

  x.Open("dcc:measurementResults");
  // The adjustment always sits between the two runs, whichever of them exist.
  if (C.AsFound) Run(x, C, *C.AsFound, "qvcal_asFound");
  Adjustment(x, C);
  if (C.AsLeft) Run(x, C, *C.AsLeft, "qvcal_asLeft");
  x.Close("dcc:measurementResults");
  x.Close("dcc:digitalCalibrationCertificate");
  return x.Out;
}

}  // namespace qvcal::certificate
