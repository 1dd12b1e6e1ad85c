/*
 * Builds a TCertificate from journal records and the laboratory's settings. It reads the
 * calibration record chosen by In.Session.Calibration and the optional as-found and as-left
 * verification records. BuildCertificate fills the item, adjustment and curve from the calibration
 * record. It then collects the reference standards each session record names, completes them from
 * the register, and merges the uncertainty figures: register figures first, then record figures.
 * Only after that does it build each run with BuildRun, because each point's budget reads those
 * settings through TRunContext. Anything absent or unreadable becomes a sentence in Remarks;
 * BuildRun adds to the same vector through the context.
 */
#include "certificate/certificate_build.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "cal/report_data.h"
#include "certificate/certificate_blocks.h"
#include "certificate/record_fields.h"

namespace qvcal::certificate {

namespace {

// Keeps the date part of an ISO 8601 time, its first 10 characters. Shorter text is returned
// unchanged.
std::string Date(const std::string& Time) {
  return Time.size() >= 10 ? Time.substr(0, 10) : Time;
}

// Truncates to an unsigned value and keeps its low 16 bits as four uppercase hex digits. For
// example, 6699 gives "0x1A2B".
std::string Hex16(double Value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(Value) & 0xFFFFu);
  return buf;
}

// The role of an instrument object of a record: "current meter", "force machine" or its own.
std::string RoleOf(const TJson& I) {
  // "role" is preferred and "kind" is the fallback. Three meter spellings map to "current meter"
  // and "force_machine" maps to "force machine"; any other role passes through unchanged.
  std::string role = TextField(I, "role");
  if (role.empty()) role = TextField(I, "kind");
  if (role == "current_meter" || role == "meter" || role == "reference meter")
    role = "current meter";
  if (role == "force_machine") role = "force machine";
  return role;
}

// Holds references to the certificate's settings and Remarks vector, so a context must not outlive
// them. TransmitterStepMa is one output step of the table written.
struct TRunContext {
  const TCertificateSettings& Settings;
  const TUncertaintySettings& Uncertainty;
  std::vector<std::string>& Remarks;
  double TransmitterStepMa = 0;
};

// Who read the currents of a run, as its record says ("reference": {"readings": "meter",
// "meter": {...}} or {"readings": "transmitter"}).
std::string ReadingSource(const TJson& V) {
  const TJson& reference = Member(V, "reference");
  const TJson& m = Member(reference, "meter");
  // A meter object counts as a meter reading even without "readings": "meter". The name joins
  // maker, model and serial and skips empty parts. The register note is added only for an explicit
  // false; an absent or non-boolean value adds nothing.
  if (TextField(reference, "readings") == "meter" || m.is_object()) {
    std::string who;
    for (const char* key : {"maker", "model", "serial"}) {
      const std::string part = TextField(m, key);
      if (part.empty()) continue;
      if (!who.empty()) who += ' ';
      who += part;
    }
    std::string text = "reference meter" + (who.empty() ? std::string() : " " + who);
    const TJson& registered = Member(m, "registered");
    if (registered.is_boolean() && !registered.get<bool>()) {
      text += " (not in the register of reference instruments)";
    }
    return text;
  }
  return "the transmitter's own output value (no reference meter recorded)";
}

TResultRun BuildRun(const TJson& Record, const std::string& Title, TRunContext& Ctx) {
  TResultRun run;
  run.Title = Title;
  run.RecordId = TextField(Record, "id");
  run.Time = TextField(Record, "time");
  const TJson& v = Member(Record, "verification");
  run.ReadingSource = ReadingSource(v);
  // A missing count, or one outside 1..1000, becomes 1. A fractional count such as 2.5 truncates
  // to 2.
  const double cycles = NumberField(v, "cycles").value_or(1);
  run.Cycles = cycles >= 1 && cycles <= 1000 ? static_cast<int>(cycles) : 1;
  run.SpanMa = NumberField(v, "span_ma").value_or(0);
  run.TolerancePct = NumberField(v, "tolerance_pct").value_or(0);
  run.LargestErrorPct = NumberField(v, "largest_error_pct").value_or(0);
  run.HysteresisPct = NumberField(v, "hysteresis_pct");
  run.RepeatabilityPct = NumberField(v, "repeatability_pct");
  // A span that is absent, 0 or negative is reported once here. Each point's error in % then falls
  // back to 0 unless the record gives one.
  if (!(run.SpanMa > 0)) {
    Ctx.Remarks.push_back("verification " + run.RecordId +
                          " records no span; its errors in % of span are not given");
  }

  const TJson& points = Member(v, "points");
  size_t index = 0;
  // Anything other than an array counts as no points.
  for (const TJson& p : points.is_array() ? points : TJson::array()) {
    // The index counts every entry, skipped ones included, so the remark names the reading's
    // 1-based position in the record.
    ++index;
    const auto row = NumberField(p, "row");
    const auto nominal = NumberField(p, "expected_ma");
    const auto read = NumberField(p, "read_ma");
    const std::string direction = TextField(p, "direction");
    // A point needs a row, an expected current, a read current and a direction of "up" or "down".
    // Without these it is reported and left out.
    if (!row || !nominal || !read || (direction != "up" && direction != "down")) {
      Ctx.Remarks.push_back("verification " + run.RecordId + ": reading " + std::to_string(index) +
                            " cannot be read and is left out");
      continue;
    }
    TResultPoint pt;
    pt.Cycle = static_cast<int>(NumberField(p, "cycle").value_or(1));
    pt.Direction = direction;
    pt.Row = static_cast<int>(*row);
    pt.LoadTf = NumberField(p, "load_tf").value_or(0);
    pt.NominalMa = *nominal;
    pt.ReadMa = *read;
    // Missing errors are derived. For example, read 12.004 and nominal 12.000 give 0.004 mA; with
    // a 16 mA span that is 0.025 %.
    pt.ErrorMa = NumberField(p, "error_ma").value_or(*read - *nominal);
    pt.ErrorPct =
        NumberField(p, "error_pct").value_or(run.SpanMa > 0 ? pt.ErrorMa / run.SpanMa * 100 : 0);
    run.Points.push_back(pt);
  }

  // The sensitivity from the rows the run went through: span over load, lowest to highest row.
  double sensitivity = 0;
  if (!run.Points.empty()) {
    // Uses the first lowest-row point and the last highest-row point. For example, row 0 at 0 tf
    // and 4 mA with row 4 at 10 tf and 20 mA gives 1.6 mA/tf. Equal loads leave the sensitivity at
    // 0.
    const auto [lo, hi] = std::minmax_element(
        run.Points.begin(), run.Points.end(),
        [](const TResultPoint& A, const TResultPoint& B) { return A.Row < B.Row; });
    if (hi->LoadTf != lo->LoadTf) {
      sensitivity = (hi->NominalMa - lo->NominalMa) / (hi->LoadTf - lo->LoadTf);
    }
  }
  // Repeatability: the spread of one row's readings in one direction over the cycles.
  std::map<std::pair<int, std::string>, std::vector<double>> readings;
  // Groups the readings by row and direction across all cycles. Each point's repeatability term is
  // taken from its own group.
  for (const auto& p : run.Points) readings[{p.Row, p.Direction}].push_back(p.ReadMa);
  if (run.Cycles < 2 && !run.Points.empty()) {
    Ctx.Remarks.push_back("verification " + run.RecordId +
                          " has one cycle: the repeatability of its readings is not assessed "
                          "and not part of its uncertainty");
  }

  // Converts the tolerance to mA. For example, 0.1 % of a 16 mA span is 0.016 mA; a span of 0
  // makes it 0.
  const double toleranceMa = run.TolerancePct / 100.0 * run.SpanMa;
  std::vector<TConformity> results;
  for (auto& p : run.Points) {
    TPointConditions c;
    c.ReadMa = p.ReadMa;
    c.LoadTf = p.LoadTf;
    c.SensitivityMaPerTf = sensitivity;
    // Every key was filled by the grouping loop, so this lookup adds no new group.
    c.RepeatabilityMa = SampleStandardDeviation(readings[{p.Row, p.Direction}]);
    c.TransmitterStepMa = Ctx.TransmitterStepMa;
    p.Budget = PointBudget(Ctx.Uncertainty, c);
    p.Conformity = Decide(Ctx.Settings.Rule, p.ErrorMa, toleranceMa, p.Budget.ExpandedMa);
    results.push_back(p.Conformity);
  }
  // The run takes the worst point's outcome. A run with no readable point is forced to Fail,
  // whatever Worst returns for an empty list.
  run.Conformity = Worst(results);
  if (run.Points.empty()) {
    run.Conformity = TConformity::Fail;
    Ctx.Remarks.push_back("verification " + run.RecordId +
                          " holds no reading that can be read: no conformity from it");
  }
  return run;
}

}  // namespace

// With an empty table image only MaxInputCode is set, so the axis keeps its defaults of 0..24 mA
// and there are no samples.
TCurve CurveOfTable(const cal::TTransferCurve& curve) {
  TCurve out;
  out.MaxInputCode = curve.MaxInputCode();
  if (curve.Image.empty()) return out;
  // Every entry of the first family's table (its steps show); the second's straight lines are
  // drawn closely enough by a few hundred samples.
  const auto samples = cal::SampleCurve(curve, curve.Family == 1 ? 4094 : 512);
  // The axis starts from the nominal range, 0..24 mA for a family-1 table in Mode24 and 4..20 mA
  // otherwise. The samples widen it, and it is then rounded outward to multiples of 4; for
  // example, a lowest sample of 3.8 gives 0 and a highest of 20.5 gives 24.
  double low = curve.Family == 1 && curve.Mode24 ? 0 : 4,
         high = curve.Family == 1 && curve.Mode24 ? 24 : 20;
  for (const auto& s : samples) {
    out.Samples.push_back({static_cast<long>(s.InputCode), s.CurrentMa});
    low = std::min(low, s.CurrentMa);
    high = std::max(high, s.CurrentMa);
  }
  out.LowMa = std::floor(low / 4) * 4;
  out.HighMa = std::ceil(high / 4) * 4;
  return out;
}

// Marks are added only when the curve has samples. Their input codes are rounded to the nearest
// integer.
TCurve CurveOfReport(const cal::TReportData& Report) {
  TCurve out = CurveOfTable(Report.Curve);
  if (out.Samples.empty()) return out;
  for (const cal::TCurveMark& m : Report.Marks) {
    out.Marks.push_back({std::lround(m.InputCode), m.CurrentMa});
  }
  return out;
}

TCertificate BuildCertificate(const TCertificateInput& In) {
  const std::vector<TJson>& all = *In.Records;
  // at() throws std::out_of_range when the session's index is outside the records.
  const TJson& rec = all.at(In.Session.Calibration);
  const TCertificateSettings& set = In.Settings;
  TCertificate c;
  c.Number = In.Number;
  c.Revision = In.Revision;
  c.IssueDate = In.IssueTime;
  c.Laboratory = set.Laboratory;
  c.Rule = set.Rule;
  // Problems found in the settings start the remarks, so they come before those from the records.
  c.Remarks = set.Problems;

  // TextField sets wrong for any field of the wrong type. One remark covers all of them.
  bool wrong = false;
  c.Item.Serial = TextField(rec, "serial", &wrong);
  c.Item.Model = TextField(rec, "model", &wrong);
  c.Customer.Name = TextField(rec, "customer", &wrong);
  const std::string op = TextField(rec, "operator", &wrong);
  const TJson& family = Member(rec, "family");
  // Only an integer family is taken; anything else leaves 0, which prints as "not recorded".
  c.Item.Family = family.is_number_integer() ? family.get<int>() : 0;
  if (c.Item.Family == 1) c.Item.Ident = TextField(rec, "ident", &wrong);
  if (c.Item.Family == 2) c.Item.Mode = TextField(rec, "mode", &wrong);
  // Family 2 always states 4..20 mA; other families take the record's range.
  c.Item.OutputRange = c.Item.Family == 2 ? "4..20 mA" : TextField(rec, "range", &wrong);
  c.Item.Port = TextField(rec, "port", &wrong);
  if (wrong)
    c.Remarks.push_back(
        "a field of the calibration record has an unexpected type and is not given");
  c.CalibrationDate = TextField(rec, "time");

  // The adjustment.
  const cal::TReportData report = cal::ReportDataOf(rec);
  const cal::TTransferCurve& curve = report.Curve;
  c.Adjustment.RecordId = TextField(rec, "id");
  c.Adjustment.Time = c.CalibrationDate;
  c.Adjustment.Operation = TextField(rec, "operation");
  c.Adjustment.Program = TextField(rec, "program") + " " + TextField(rec, "version");
  c.Adjustment.CheckName = c.Item.Family == 2 ? "CRC" : "checksum";
  // The check's key follows the family, "crc" for family 2 and "checksum" otherwise. CheckHex
  // stays empty when the number is absent.
  if (const auto check = NumberField(rec, c.Item.Family == 2 ? "crc" : "checksum")) {
    c.Adjustment.CheckHex = Hex16(*check);
  }
  c.Adjustment.Readback = TextField(rec, "readback");
  for (const auto& [code, ma] : report.TablePoints) c.Adjustment.Points.push_back({code, ma});
  // Adds one remark for each unreadable table point.
  for (int k = 0; k < report.UnreadablePoints; ++k) {
    c.Remarks.push_back("a point of the table written cannot be read and is not listed");
  }
  c.Curve = CurveOfReport(report);

  // The reference standards as the calibration and its runs recorded them; a role none of them
  // names (the force machine, say) is filled from the register as it is at issue, and said so.
  const TJson& context = Member(rec, "context");
  std::vector<TJson> recorded;
  // The calibration record comes first, then as-found and as-left when present, so its instruments
  // are listed first.
  std::vector<const TJson*> sessionRecords{&rec};
  for (const auto& run : {In.Session.AsFound, In.Session.AsLeft}) {
    if (run) sessionRecords.push_back(&all.at(*run));
  }
  for (const TJson* r : sessionRecords) {
    const TJson& list = Member(Member(*r, "context"), "instruments");
    for (const TJson& i : list.is_array() ? list : TJson::array()) {
      if (i.is_object()) recorded.push_back(i);
    }
    const TJson& meter = Member(Member(Member(*r, "verification"), "reference"), "meter");
    if (meter.is_object()) recorded.push_back(meter);
  }
  TUncertaintySettings fromRecords;
  for (const TJson& i : recorded) {
    // The role from RoleOf replaces the one ReferenceOf gave, when RoleOf finds one. The model
    // stands in for a missing name.
    TReferenceStandard ref = ReferenceOf(i, RoleOf(i));
    ref.Role = RoleOf(i).empty() ? ref.Role : RoleOf(i);
    if (ref.Name.empty()) ref.Name = TextField(i, "model");
    const bool known = std::any_of(c.References.begin(), c.References.end(), [&](const auto& R) {
      return R.Role == ref.Role && R.Serial == ref.Serial && R.Name == ref.Name;
    });
    // Duplicates by role, serial and name are listed once. The uncertainty figures are still added
    // from every recorded instrument.
    if (!known) c.References.push_back(ref);
    AddUncertaintyFigures(i, fromRecords);
  }
  c.UncertaintySettings = {};
  for (size_t k = 0; k < set.References.size(); ++k) {
    const TReferenceStandard& reg = set.References[k];
    bool roleRecorded = false, same = false;
    for (const auto& r : c.References) {
      roleRecorded |= r.Role == reg.Role;
      same |= r.Role == reg.Role && !r.Serial.empty() && r.Serial == reg.Serial;
    }
    // The register's figures of a standard the records name, or of one they do not name.
    if (same || !roleRecorded) {
      if (k < set.Figures.size()) OverlayFigures(set.Figures[k], c.UncertaintySettings);
    }
    if (!roleRecorded) {
      c.References.push_back(reg);
      c.Remarks.push_back("the records name no " + reg.Role +
                          ": the instrument register's entry at the certificate's issue is "
                          "given, as recorded with its number");
    }
  }
  // The figures from the records are applied after the register's. The transmitter's resolution
  // always comes from the settings.
  OverlayFigures(fromRecords, c.UncertaintySettings);
  c.UncertaintySettings.TransmitterResolutionMa = set.Uncertainty.TransmitterResolutionMa;
  // Only as the calibration recorded them: conditions are what held then, not what a file says
  // at issue ("not recorded" when the record has none).
  c.Conditions = ConditionsText(Member(context, "conditions"));
  const TJson& procedure = Member(context, "procedure");
  // The procedure may be a plain string or an object with a name. An empty result falls back to
  // the settings' procedure.
  c.Procedure = procedure.is_string() ? PrintableText(procedure.get<std::string>())
                                      : TextField(procedure, "name");
  if (c.Procedure.empty()) c.Procedure = set.Procedure;
  const TUncertaintySettings& u = c.UncertaintySettings;
  // An absent term counts as 0 in each budget, so the certificate says so.
  if (!u.MeterReadingPct && !u.MeterRangePct) {
    c.Remarks.push_back(
        "the reference meter's accuracy is not given: its term of the "
        "uncertainty counts as 0");
  }
  if (!u.ForceRelativePct) {
    c.Remarks.push_back(
        "the force machine's uncertainty is not given: its term of the "
        "uncertainty counts as 0");
  }

  // The context binds c.UncertaintySettings by reference, so the runs are built only after those
  // settings are final. Remarks from BuildRun land on c.
  TRunContext ctx{set, c.UncertaintySettings, c.Remarks, curve.OutputStepMa()};
  if (In.Session.AsFound) {
    c.AsFound = BuildRun(all.at(*In.Session.AsFound), "as found (before adjustment)", ctx);
  }
  if (In.Session.AsLeft) {
    c.AsLeft = BuildRun(all.at(*In.Session.AsLeft), "as left (after adjustment)", ctx);
    // Only the as-left run sets the statement of conformity.
    c.Conformity = c.AsLeft->Conformity;
  }
  // The method names the as-left run's cycles, otherwise the as-found run's. With neither run the
  // count is 0 and the parenthesis is left out.
  const int cycles = c.AsLeft ? c.AsLeft->Cycles : c.AsFound ? c.AsFound->Cycles : 0;
  c.Method =
      "Comparison of the transmitter's output current with the nominal current of each "
      "load row, the load applied by the force machine up the rows and back down" +
      (cycles > 0 ? " (" + std::to_string(cycles) + (cycles == 1 ? " cycle)" : " cycles)")
                  : std::string()) +
      "; adjustment by a table built from the input codes captured under the loads and "
      "written to the transmitter, then read back.";

  // The operator comes from the record, falling back to the settings' default, and is dated by the
  // calibration. The authoriser gets a default role when none is set and is dated by the issue.
  c.Operator = {op.empty() ? set.DefaultOperator : op, set.OperatorRole, Date(c.CalibrationDate)};
  c.Authoriser = set.Authoriser;
  if (c.Authoriser.Role.empty()) c.Authoriser.Role = "authorised signatory";
  c.Authoriser.Date = Date(In.IssueTime);
  return c;
}

}  // namespace qvcal::certificate
