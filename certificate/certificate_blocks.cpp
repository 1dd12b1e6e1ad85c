/*
 * Turns a TCertificate into the ordered list of TBlock values that the writers lay out: title and
 * number, laboratory and customer, item, method, reference standards, the as-found results, the
 * adjustment with its table and curve, the as-left results, the uncertainty budget of each run
 * present, the statement of conformity, remarks, responsible persons and the closing text. Every
 * figure is formatted here through Fixed, so each writer prints the same text. Empty record text
 * becomes kNotRecorded through OrNot. A missing run gets its heading and a "not measured"
 * paragraph instead of being left out. The helpers either return one block or append a run's
 * blocks to the output vector in place.
 */
#include "certificate/certificate_blocks.h"

#include <cmath>
#include <cstdio>

namespace qvcal::certificate {

namespace {

using TKind = TBlock::TKind;

// Every empty record text prints as "not recorded", so an absent field still shows on the
// certificate.
std::string OrNot(const std::string& Text) {
  return Text.empty() ? kNotRecorded : Text;
}

// Converts mA to µA before formatting. For example, an error of 0.0012 mA with one decimal,
// signed, prints "+1.2".
std::string Micro(double Ma, int Decimals = 1, bool Signed = false) {
  return Fixed(Ma * 1000.0, Decimals, Signed);
}

// An absent figure prints "not assessed" rather than 0. A run without a recorded hysteresis or
// repeatability is one such case.
std::string OptionalPct(const std::optional<double>& Pct) {
  return Pct ? Fixed(*Pct, 3) + " %" : std::string("not assessed");
}

TBlock Heading(const std::string& Text) {
  TBlock b;
  b.Kind = TKind::Heading;
  b.Text = Text;
  return b;
}

TBlock Text(const std::string& Text, TKind Kind = TKind::Paragraph) {
  TBlock b;
  b.Kind = Kind;
  b.Text = Text;
  return b;
}

// Any family number other than 1 or 2, including the default 0, prints as "not recorded".
std::string FamilyText(int Family) {
  if (Family == 1) return "first family (4096-entry table, QV2.x files)";
  if (Family == 2) return "second family (15-point table, QV2.3 files)";
  return kNotRecorded;
}

// The Name cell reads "not recorded" only when both name and serial are empty. With a serial but
// no name, the cell stays empty, because the serial has its own column.
std::string Reference(const TReferenceStandard& R) {
  return R.Name.empty() && R.Serial.empty() ? std::string(kNotRecorded) : R.Name;
}

// The readings of a run with their errors, uncertainties and conformity.
void RunBlocks(const TResultRun& Run, std::vector<TBlock>& Out) {
  // Appends four blocks in order: a heading, a summary paragraph, the readings table and a
  // paragraph with the run's overall figures.
  Out.push_back(Heading("Results " + Run.Title));
  Out.push_back(Text("Verification record " + OrNot(Run.RecordId) + " of " + OrNot(Run.Time) +
                     "; " + std::to_string(Run.Cycles) + (Run.Cycles == 1 ? " cycle" : " cycles") +
                     " up and down; span " + Fixed(Run.SpanMa, 3) + " mA; tolerance ±" +
                     Fixed(Run.TolerancePct, 3) +
                     " % of span. Readings: " + OrNot(Run.ReadingSource) + "."));
  TBlock t;
  t.Kind = TKind::Table;
  // There are ten columns, and each point pushes ten cells in the same order, so a column added
  // here needs its cell below. Right is set on the numeric columns.
  t.Columns = {{"Cycle", 0.8, true},         {"Direction", 1.1, false},
               {"Row", 0.6, true},           {"Load, t·f", 1.1, true},
               {"Nominal, mA", 1.3, true},   {"Reading, mA", 1.3, true},
               {"Error, µA", 1.1, true},     {"Error, % of span", 1.2, true},
               {"U (k = 2), µA", 1.2, true}, {"Result", 1.5, false}};
  for (const TResultPoint& p : Run.Points) {
    // The errors are formatted signed, so a rounded zero shows as "±0.000". The expanded
    // uncertainty is formatted unsigned in µA with one decimal.
    t.Rows.push_back({std::to_string(p.Cycle), p.Direction, std::to_string(p.Row),
                      Fixed(p.LoadTf, 3), Fixed(p.NominalMa, 4), Fixed(p.ReadMa, 4),
                      Micro(p.ErrorMa, 1, true), Fixed(p.ErrorPct, 3, true),
                      Micro(p.Budget.ExpandedMa), ConformityName(p.Conformity)});
  }
  Out.push_back(std::move(t));
  Out.push_back(Text("Largest error " + Fixed(Run.LargestErrorPct, 3, true) +
                     " % of span; hysteresis " + OptionalPct(Run.HysteresisPct) +
                     "; repeatability " + OptionalPct(Run.RepeatabilityPct) +
                     " (of span). Result of the run: " + ConformityName(Run.Conformity) + "."));
}

// Appends a heading, a paragraph stating how the budget was evaluated with the settings' figures,
// and a table with one row per point of the run.
void BudgetBlocks(const TCertificate& C, const TResultRun& Run, std::vector<TBlock>& Out) {
  Out.push_back(Heading("Measurement uncertainty (" + Run.Title + ")"));
  const TUncertaintySettings& s = C.UncertaintySettings;
  // Prints a setting with its unit and decimals, or "not recorded" when the setting is absent.
  const auto given = [](const std::optional<double>& V, const std::string& Unit, int Decimals) {
    return V ? Fixed(*V, Decimals) + Unit : std::string(kNotRecorded);
  };
  // The coverage factor is printed with no decimals. The meter's resolution is converted from mA
  // to µA before formatting, and stays absent when it is not set.
  Out.push_back(Text(
      "Evaluated per point as the GUM describes: standard uncertainties combined as the root sum "
      "of squares, expanded with the coverage factor k = " +
      Fixed(s.CoverageFactor, 0) + " (a coverage probability of about 95 %). Reference meter: ± (" +
      given(s.MeterReadingPct, " % of reading", 4) + " + " +
      given(s.MeterRangePct, " % of range", 4) + ") on the " + given(s.MeterRangeMa, " mA", 1) +
      " range, rectangular; resolution " +
      given(s.MeterResolutionMa ? std::optional<double>(*s.MeterResolutionMa * 1000) : std::nullopt,
            " µA", 3) +
      ". Force machine: " + given(s.ForceRelativePct, " % of the load (k = 2)", 4) +
      ", carried through the transmitter's sensitivity. Repeatability: the standard deviation of "
      "a point's readings over the cycles. Transmitter resolution: one output step, "
      "rectangular."));
  TBlock t;
  t.Kind = TKind::Table;
  // Eight columns: the point label, five component columns, uc and U. Each row takes one cell per
  // entry of Budget.Components after the label, so the columns line up only when there are five
  // components in this order.
  t.Columns = {{"Point", 1.6, false},         {"Meter spec., µA", 1.1, true},
               {"Meter res., µA", 1.1, true}, {"Force, µA", 1.0, true},
               {"Repeat., µA", 1.0, true},    {"Transm. res., µA", 1.1, true},
               {"uc, µA", 0.9, true},         {"U (k = 2), µA", 1.1, true}};
  for (const TResultPoint& p : Run.Points) {
    // Builds a label such as "c1 up row 3" from the cycle, direction and row.
    std::string point = "c";
    point.append(std::to_string(p.Cycle)).append(" ").append(p.Direction);
    point.append(" row ").append(std::to_string(p.Row));
    std::vector<std::string> row{point};
    for (const auto& c : p.Budget.Components) row.push_back(Micro(c.StandardMa, 2));
    row.push_back(Micro(p.Budget.CombinedMa, 2));
    row.push_back(Micro(p.Budget.ExpandedMa, 2));
    t.Rows.push_back(std::move(row));
  }
  Out.push_back(std::move(t));
}

}  // namespace

// Non-finite values print as "-". When Signed is set, the "%+" format puts a sign on every figure.
std::string Fixed(double Value, int Decimals, bool Signed) {
  if (!std::isfinite(Value)) return "-";
  char buf[64];
  std::snprintf(buf, sizeof buf, Signed ? "%+.*f" : "%.*f", Decimals, Value);
  std::string s = buf;
  // "-0.000" reads as a negative error that is not there.
  const std::string zero = "0." + std::string(static_cast<size_t>(std::max(Decimals, 0)), '0');
  // Rounding can leave a sign on zero. For example, Fixed(-0.0004, 3) gives "-0.000", which
  // becomes "0.000", or "±0.000" when Signed; "+0.000" is treated the same way.
  if (s == "-" + zero || s == "+" + zero) s = (Signed ? "±" : "") + zero;
  // With no decimals the zero pattern above is "0.", which never matches, so a signed zero is
  // caught here and prints "0" without "±".
  if (Decimals == 0 && (s == "-0" || s == "+0")) s = "0";
  return s;
}

// Revision 0 is the first issue and gets no suffix. For example, number "QVC-000012" at revision 1
// gives "QVC-000012 rev. 1".
std::string NumberWithRevision(const TCertificate& Cert) {
  return Cert.Revision > 0 ? Cert.Number + " rev. " + std::to_string(Cert.Revision) : Cert.Number;
}

std::vector<TBlock> CertificateBlocks(const TCertificate& C) {
  std::vector<TBlock> out;
  out.push_back(Text(C.Title, TKind::Title));
  out.push_back(Text("Certificate number " + NumberWithRevision(C), TKind::Paragraph));

  TBlock lab;
  lab.Kind = TKind::KeyValues;
  lab.Pairs = {{"Calibration laboratory", OrNot(C.Laboratory.Name)},
               {"Address", OrNot(C.Laboratory.Address)},
               {"Accreditation", OrNot(C.Laboratory.Accreditation)},
               {"Customer", OrNot(C.Customer.Name)},
               {"Customer's address", OrNot(C.Customer.Address)}};
  out.push_back(std::move(lab));

  out.push_back(Heading("Item calibrated"));
  TBlock item;
  item.Kind = TKind::KeyValues;
  item.Pairs = {{"Item", "strain-gauge load transmitter, QV2 line"},
                {"Model", OrNot(C.Item.Model)},
                {"Serial number", OrNot(C.Item.Serial)},
                {"Family", FamilyText(C.Item.Family)}};
  // Identification is listed only for family 1 and mode only for family 2, so any other family
  // gets neither line.
  if (C.Item.Family == 1) item.Pairs.push_back({"Identification", OrNot(C.Item.Ident)});
  if (C.Item.Family == 2) item.Pairs.push_back({"Mode", OrNot(C.Item.Mode)});
  item.Pairs.push_back({"Output range", OrNot(C.Item.OutputRange)});
  item.Pairs.push_back({"Date of calibration", OrNot(C.CalibrationDate)});
  item.Pairs.push_back({"Date of issue", OrNot(C.IssueDate)});
  out.push_back(std::move(item));

  out.push_back(Heading("Method and conditions"));
  TBlock method;
  method.Kind = TKind::KeyValues;
  method.Pairs = {{"Method", OrNot(C.Method)},
                  {"Procedure", OrNot(C.Procedure)},
                  {"Conditions", OrNot(C.Conditions)}};
  out.push_back(std::move(method));

  out.push_back(Heading("Reference standards"));
  TBlock refs;
  refs.Kind = TKind::Table;
  refs.Columns = {{"Standard", 1.2, false},    {"Name", 1.6, false},   {"Serial", 1.1, false},
                  {"Certificate", 1.3, false}, {"Issuer", 1.3, false}, {"Due", 1.0, false}};
  for (const TReferenceStandard& r : C.References) {
    refs.Rows.push_back({r.Role, Reference(r), OrNot(r.Serial), OrNot(r.Certificate),
                         OrNot(r.Issuer), OrNot(r.Due)});
  }
  out.push_back(std::move(refs));

  // A missing as-found run still gets its section, with a sentence that it was not measured.
  if (C.AsFound) {
    RunBlocks(*C.AsFound, out);
  } else {
    out.push_back(Heading("Results as found (before adjustment)"));
    out.push_back(
        Text("Not measured: no as-found verification was recorded before the "
             "adjustment."));
  }

  out.push_back(Heading("Adjustment"));
  TBlock adj;
  adj.Kind = TKind::KeyValues;
  // An empty Readback prints "not read back" instead of "not recorded". The check's label follows
  // CheckName, so family 2 shows "Table CRC".
  adj.Pairs = {
      {"Operation", OrNot(C.Adjustment.Operation) + " (record " + OrNot(C.Adjustment.RecordId) +
                        " of " + OrNot(C.Adjustment.Time) + ")"},
      {"Written by", OrNot(C.Adjustment.Program)},
      {"Table " + C.Adjustment.CheckName, OrNot(C.Adjustment.CheckHex)},
      {"Read back",
       C.Adjustment.Readback.empty() ? std::string("not read back") : C.Adjustment.Readback}};
  out.push_back(std::move(adj));
  TBlock points;
  points.Kind = TKind::Table;
  points.Columns = {{"Table point", 1, true}, {"Input code", 1.5, true}, {"Output, mA", 1.5, true}};
  // Table points are numbered from 1 in the order they were recorded.
  for (size_t i = 0; i < C.Adjustment.Points.size(); ++i) {
    const TTablePoint& p = C.Adjustment.Points[i];
    points.Rows.push_back(
        {std::to_string(i + 1), std::to_string(p.InputCode), Fixed(p.OutputMa, 4)});
  }
  // The points table is left out when there are no points. The curve block is always added and
  // carries only its caption; the drawing comes from C.Curve.
  if (!points.Rows.empty()) out.push_back(std::move(points));
  TBlock curve;
  curve.Kind = TKind::Curve;
  curve.Text =
      "Transfer curve of the table written: input code to output current; the "
      "captured points are circled.";
  out.push_back(std::move(curve));

  if (C.AsLeft) {
    RunBlocks(*C.AsLeft, out);
  } else {
    out.push_back(Heading("Results as left (after adjustment)"));
    out.push_back(
        Text("Not measured: no as-left verification was recorded after the "
             "adjustment, so no conformity is stated."));
  }
  // The budget sections follow both result sections, the as-found budget first.
  if (C.AsFound) BudgetBlocks(C, *C.AsFound, out);
  if (C.AsLeft) BudgetBlocks(C, *C.AsLeft, out);

  out.push_back(Heading("Statement of conformity"));
  // Only the as-left run is judged. The conformity sentence needs both an as-left run and
  // C.Conformity; otherwise the "no as-left verification" sentence is printed.
  const TResultRun* judged = C.AsLeft ? &*C.AsLeft : nullptr;
  if (judged && C.Conformity) {
    // Pass reads "conforms" and Fail reads "does not conform". Any other outcome reads "is stated
    // as" with its name.
    out.push_back(
        Text("As left, the transmitter's output " +
             std::string(*C.Conformity == TConformity::Pass ? "conforms"
                         : *C.Conformity == TConformity::Fail
                             ? "does not conform"
                             : "is stated as " + std::string(ConformityName(*C.Conformity))) +
             " to the tolerance of ±" + Fixed(judged->TolerancePct, 3) +
             " % of span: " + ConformityName(*C.Conformity) + "."));
    // The decision rule's statement uses the as-left run's tolerance and span.
    out.push_back(
        Text(DecisionRuleStatement(C.Rule, judged->TolerancePct, judged->SpanMa), TKind::Small));
  } else {
    out.push_back(Text("No statement of conformity: there is no as-left verification."));
  }

  // The Remarks section appears only when there is at least one remark, and each remark becomes
  // its own small bullet paragraph.
  if (!C.Remarks.empty()) {
    out.push_back(Heading("Remarks"));
    for (const std::string& r : C.Remarks) out.push_back(Text("- " + r, TKind::Small));
  }

  out.push_back(Heading("Responsible persons"));
  TBlock people;
  people.Kind = TKind::KeyValues;
  // Each person's line joins name, role and date, each field defaulting to "not recorded", and
  // ends with a blank signature line.
  people.Pairs = {
      {"Calibrated by", OrNot(C.Operator.Name) + ", " + OrNot(C.Operator.Role) + ", " +
                            OrNot(C.Operator.Date) + "   Signature: ____________"},
      {"Authorised by", OrNot(C.Authoriser.Name) + ", " + OrNot(C.Authoriser.Role) + ", " +
                            OrNot(C.Authoriser.Date) + "   Signature: ____________"}};
  out.push_back(std::move(people));
  out.push_back(
      Text("The results relate only to the item calibrated. This certificate shall not "
           "be reproduced except in full without the written approval of the "
           "laboratory."));
  out.push_back(Text("End of certificate", TKind::Paragraph));
  return out;
}

}  // namespace qvcal::certificate
