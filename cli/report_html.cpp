/*
 * Builds the self-contained HTML calibration report from journal records and the instruments file.
 * ReportHtml writes one style block and then one Page section per record. Page pulls the record's
 * report data through cal::ReportDataOf and shows the transmitter, method, reference instruments
 * and conditions, then the as-found and as-left results. The JSON helpers return empty text, zero
 * or false for a missing or mistyped field, so a sparse record still yields a full page with "not
 * given" in its gaps.
 */
#include "cli/report_html.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/user_folders.h"
#include "cal/report_data.h"
#include "cli/curve_svg.h"

namespace qvcal::cli {

namespace {

using journal::TJson;

const char* const kNotGiven = "not given";

std::string Env(const char* Name) {
  const char* v = std::getenv(Name);
  return v ? v : "";
}

// Rounds to a fixed number of decimals, e.g. Fixed(0.1, 3) is "0.100" and Fixed(16, 2) is "16.00".
std::string Fixed(double Value, int Decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", Decimals, Value);
  return buf;
}

// Returns a string as it is and any other present value as its JSON text, e.g. 12 gives "12" and
// true gives "true". A non-object, a missing key or null gives an empty string. The result is not
// escaped.
std::string Str(const TJson& J, const char* Key) {
  if (!J.is_object()) return "";
  const auto it = J.find(Key);
  if (it == J.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

std::string OrNotGiven(const std::string& Text) {
  return Text.empty() ? kNotGiven : XmlEscape(Text);
}

std::string Instrument(const TJson& File, const char* Key, const char* Label) {
  const TJson none;
  // A missing instrument falls back to a null JSON, for which every Str is empty, so the row shows
  // "not given" in each column.
  const TJson& i = File.is_object() && File.contains(Key) ? File[Key] : none;
  return "<tr><th>" + std::string(Label) + "</th><td>" + OrNotGiven(Str(i, "name")) + "</td><td>" +
         OrNotGiven(Str(i, "serial")) + "</td><td>" + OrNotGiven(Str(i, "certificate")) +
         "</td><td>" + OrNotGiven(Str(i, "due")) + "</td></tr>\n";
}

std::string DecisionRule(double TolerancePct, double SpanMa) {
  // With TolerancePct 0.1 and SpanMa 16 the sentence reads "at most 0.100 % of the span (16.00
  // mA)".
  return "<p class=\"small\">Decision rule: a point passes when the magnitude of its error is at "
         "most " +
         Fixed(TolerancePct, 3) + " % of the span (" + Fixed(SpanMa, 2) +
         " mA); simple acceptance, the measurement uncertainty is not taken into account.</p>\n";
}

// The verification of a record given for the page, or null.
const TJson* VerificationOf(const std::vector<TJson>& Records, size_t Index) {
  // AsFound and AsLeft may be shorter than Records; an index past their end counts as no
  // verification.
  return Index < Records.size() ? cal::VerificationOfRecord(Records[Index]) : nullptr;
}

double Number(const TJson& J, const char* Key) {
  const auto it = J.find(Key);
  // A missing or non-numeric field reads as 0.
  return it != J.end() && it->is_number() ? it->get<double>() : 0.0;
}

bool Flag(const TJson& J, const char* Key) {
  const auto it = J.find(Key);
  // Only a boolean true counts; a missing field or the string "true" gives false.
  return it != J.end() && it->is_boolean() && it->get<bool>();
}

// "+0.125 %" (Sign), "0.125 %", or "-" when the figure is not given.
std::string Pct(const TJson& V, const char* Key, bool Sign) {
  const auto it = V.find(Key);
  if (it == V.end() || !it->is_number()) return "-";
  const double value = it->get<double>();
  // Sign adds "+" only above zero: 0.125 gives "+0.125 %", zero gives "0.000 %", and a negative
  // value keeps printf's own minus.
  return (Sign && value > 0 ? "+" : "") + Fixed(value, 3) + " %";
}

// A verification run's readings as recorded, one row a reading, with its figures and verdict.
std::string MeasuredResults(const std::string& Title, const TJson& Record, const TJson& V) {
  const double cyclesGiven = Number(V, "cycles");
  // A cycle count outside 1..1e6, or none at all, falls back to 1; a fraction is truncated, so 2.7
  // gives 2.
  const int cycles = cyclesGiven >= 1 && cyclesGiven <= 1e6 ? static_cast<int>(cyclesGiven) : 1;
  std::string h = "<h3>" + XmlEscape(Title) + ": verification " + OrNotGiven(Str(Record, "id")) +
                  " of " + OrNotGiven(Str(Record, "time")) + "</h3>\n";
  h += "<table class=\"grid\"><tr><th>Row</th><th>Load</th><th>Direction</th>"
       "<th>Row current, mA</th><th>Output, mA</th><th>Error, µA</th>"
       "<th>Error, % of span</th><th>Result</th></tr>\n";
  if (V.contains("points") && V["points"].is_array()) {
    for (const TJson& p : V["points"]) {
      if (!p.is_object()) continue;
      std::string direction = XmlEscape(Str(p, "direction"));
      // The cycle number is shown only when there is more than one cycle, to tell the rows apart.
      if (cycles > 1) direction = "cycle " + Str(p, "cycle") + " " + direction;
      // The error is recorded in mA and shown in µA, e.g. an error_ma of 0.0123 gives "12.3".
      h += "<tr><td>" + Str(p, "row") + "</td><td>" + Fixed(Number(p, "load_tf"), 2) + "</td><td>" +
           direction + "</td><td>" + Fixed(Number(p, "expected_ma"), 3) + "</td><td>" +
           Fixed(Number(p, "read_ma"), 4) + "</td><td>" + Fixed(Number(p, "error_ma") * 1000.0, 1) +
           "</td><td>" + Fixed(Number(p, "error_pct"), 3) + "</td><td>" +
           (Flag(p, "pass") ? "pass" : "FAIL") + "</td></tr>\n";
    }
  }
  // The verdict is pass only when the verification's own pass field is boolean true.
  h += "</table>\n<p>Verdict: " + std::string(Flag(V, "pass") ? "pass" : "FAIL") +
       "; largest error " + Pct(V, "largest_error_pct", true) + ", hysteresis " +
       Pct(V, "hysteresis_pct", false) + ", repeatability " + Pct(V, "repeatability_pct", false) +
       " (of span; " + std::to_string(cycles) + (cycles == 1 ? " cycle" : " cycles") +
       " up and down).</p>\n";
  return h + DecisionRule(Number(V, "tolerance_pct"), Number(V, "span_ma"));
}

std::string Page(const TReportInput& In, const TJson& R, size_t Index) {
  const TJson& file = In.Instruments;
  const cal::TReportData data =
      cal::ReportDataOf(R, cal::ToleranceOf(file, In.DefaultTolerancePct));
  const cal::TTransferCurve& curve = data.Curve;
  const int family = curve.Family;
  // Pages count records, e.g. the second of three records is "page 2 of 3".
  const std::string pageOf =
      "page " + std::to_string(Index + 1) + " of " + std::to_string(In.Records.size());
  std::string h = "<section class=\"page\">\n<header><div><b>Calibration report</b><br>No. " +
                  XmlEscape(In.Number) + "</div><div class=\"r\">" + XmlEscape(In.Number) + "<br>" +
                  pageOf + "</div></header>\n";
  h += "<h2>Transmitter</h2>\n<table class=\"kv\">\n";
  h += "<tr><th>Family</th><td>" +
       std::string(family == 1 ? "first (QV2.x table)" : "second (QV2.3 table)") + "</td></tr>\n";
  // A first-family record shows its identification, and any other shows its mode.
  if (family == 1) {
    h += "<tr><th>Identification</th><td>" + OrNotGiven(Str(R, "ident")) + "</td></tr>\n";
  } else {
    h += "<tr><th>Mode</th><td>" + OrNotGiven(Str(R, "mode")) + "</td></tr>\n";
  }
  h += "<tr><th>Port</th><td>" + OrNotGiven(Str(R, "port")) + "</td></tr>\n";
  h += "<tr><th>Date of calibration</th><td>" + OrNotGiven(Str(R, "time")) + "</td></tr>\n";
  h += "<tr><th>Date of issue</th><td>" + XmlEscape(In.IssueTime) + "</td></tr>\n";
  h += "<tr><th>Journal record</th><td>" + OrNotGiven(Str(R, "id")) + " (" +
       XmlEscape(Str(R, "operation")) + ")</td></tr>\n</table>\n";

  // For the first family the range falls back to "0..24 mA" when the record has none. Other
  // families are always shown as 4..20 mA. The checksum key also follows the family.
  h += "<h2>Method</h2>\n<p>Table built and written by " + XmlEscape(Str(R, "program")) + " " +
       XmlEscape(Str(R, "version")) + "; output range " +
       (family == 1 ? XmlEscape(Str(R, "range").empty() ? "0..24 mA" : Str(R, "range"))
                    : std::string("4..20 mA")) +
       "; " + std::to_string(R.contains("rows") ? R["rows"].size() : 0) +
       " rows of load, current and captured input code; table checksum/CRC " +
       OrNotGiven(Str(R, family == 1 ? "checksum" : "crc")) + "; read-back " +
       OrNotGiven(Str(R, "readback")) + ".</p>\n";

  h += "<h2>Reference instruments</h2>\n<table class=\"grid\"><tr><th></th><th>Name</th>"
       "<th>Serial</th><th>Certificate</th><th>Due</th></tr>\n";
  h += Instrument(file, "force_machine", "Force machine");
  h += Instrument(file, "current_meter", "Current meter");
  h += "</table>\n<p>Conditions: temperature " +
       (Str(file, "temperature_c").empty() ? std::string(kNotGiven)
                                           : XmlEscape(Str(file, "temperature_c")) + " °C") +
       ", relative humidity " +
       (Str(file, "humidity_pct").empty() ? std::string(kNotGiven)
                                          : XmlEscape(Str(file, "humidity_pct")) + " %") +
       ".</p>\n";

  // Both lookups use the page's index, so AsFound and AsLeft must list their entries in the order
  // of Records.
  const TJson* asFound = VerificationOf(In.AsFound, Index);
  const TJson* asLeft = VerificationOf(In.AsLeft, Index);
  h += "<h2>Results before and after adjustment</h2>\n";
  if (asFound) {
    h += MeasuredResults("As found (before adjustment)", In.AsFound[Index], *asFound);
  } else {
    h += "<p>As found: not recorded (no verification before adjustment).</p>\n";
  }
  if (asLeft) h += MeasuredResults("As left (after adjustment)", In.AsLeft[Index], *asLeft);
  // The captured points are marked on the curve in any case; without an as-left run their
  // results are the table's own output there.
  if (!asLeft) {
    h += "<h3>As left: the output of the table written, at each captured point</h3>\n"
         "<table class=\"grid\"><tr><th>Row</th><th>Load</th><th>Input code</th>"
         "<th>Row current, mA</th><th>Output, mA</th><th>Error, µA</th><th>Error, % of span</th>"
         "<th>Result</th></tr>\n";
    for (const cal::TComputedPoint& p : data.Computed) {
      h += "<tr><td>" + std::to_string(p.Row) + "</td><td>" + Fixed(p.LoadTf, 2) + "</td><td>" +
           std::to_string(p.InputCode) + "</td><td>" + Fixed(p.NominalMa, 3) + "</td><td>" +
           Fixed(p.OutputMa, 3) + "</td><td>" + Fixed(p.ErrorMa * 1000.0, 1) + "</td><td>" +
           Fixed(p.ErrorPct, 3) + "</td><td>" + (p.Pass ? "pass" : "FAIL") + "</td></tr>\n";
    }
    // This decision rule uses the tolerance and span of the computed table, not figures from a
    // verification run.
    h += "</table>\n" + DecisionRule(data.TolerancePct, curve.SpanMa());
  }

  h += "<p>Points of the table as left:";
  // Each table point is shown as its input code and current, e.g. "(1200, 4.000 mA)".
  for (const auto& [code, ma] : data.TablePoints) {
    h += " (" + std::to_string(code) + ", " + Fixed(ma, 3) + " mA)";
  }
  // The curve is drawn at 640 by 300 with the captured points marked.
  h += "</p>\n<div class=\"plot\">" +
       CurveSvg(curve, data.Marks, "Transfer curve (input code to mA), captured points marked", 640,
                300) +
       "</div>\n";
  h += "<p>The results relate only to the transmitter calibrated.</p>\n";
  h += "<table class=\"sign\"><tr><td>Operator: " + OrNotGiven(Str(file, "operator")) +
       "</td><td>Signature: ____________________</td></tr>\n<tr><td>Authorised by: " +
       OrNotGiven(Str(file, "authoriser")) +
       "</td><td>Signature: ____________________</td></tr></table>\n";
  h += "<footer>Report " + XmlEscape(In.Number) + ", " + pageOf + "</footer>\n</section>\n";
  return h;
}

}  // namespace

// A QVCAL_INSTRUMENTS that is set and not empty wins over the settings folder; without a settings
// folder the path is empty.
std::string InstrumentsPath() {
  std::string set = Env("QVCAL_INSTRUMENTS");
  if (!set.empty()) return set;
  const std::filesystem::path folder = UserSettingsFolder();
  return folder.empty() ? std::string() : (folder / "instruments.json").string();
}

std::string ReportHtml(const TReportInput& Input) {
  // Each page section forces a printed page break after it except the last, so every record starts
  // on a fresh A4 sheet.
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>Calibration "
      "report " +
      XmlEscape(Input.Number) +
      "</title>\n<style>\n"
      "@page { size: A4; margin: 12mm; }\n"
      "body { font-family: sans-serif; font-size: 10pt; margin: 0; }\n"
      ".page { width: 186mm; min-height: 270mm; margin: 0 auto; position: relative; "
      "page-break-after: always; }\n"
      ".page:last-child { page-break-after: auto; }\n"
      "header { display: flex; justify-content: space-between; border-bottom: 2px solid #000; "
      "padding: 4mm 0 2mm; font-size: 11pt; }\n"
      ".r { text-align: right; }\n"
      "h2 { font-size: 11pt; margin: 4mm 0 1mm; border-bottom: 1px solid #999; }\n"
      "h3 { font-size: 10pt; margin: 3mm 0 1mm; }\n"
      "table { border-collapse: collapse; }\n"
      ".kv th { text-align: left; font-weight: normal; color: #444; padding-right: 6mm; }\n"
      ".grid td, .grid th { border: 1px solid #999; padding: 1px 4px; text-align: right; }\n"
      ".grid th { background: #eee; }\n"
      ".small { font-size: 8.5pt; color: #333; }\n"
      ".sign td { padding: 3mm 8mm 0 0; }\n"
      "footer { border-top: 1px solid #999; margin-top: 4mm; font-size: 8pt; color: #444; }\n"
      "</style></head><body>\n";
  // With no records the document holds the style block and an empty body.
  for (size_t i = 0; i < Input.Records.size(); ++i) h += Page(Input, Input.Records[i], i);
  return h + "</body></html>\n";
}

}  // namespace qvcal::cli
