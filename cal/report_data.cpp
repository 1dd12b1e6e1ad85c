#include "cal/report_data.h"

#include <cmath>

namespace qvcal::cal {

namespace {

using journal::TJson;

double NumberOr(const TJson& J, const char* Key, double Default) {
  const auto it = J.find(Key);
  return it != J.end() && it->is_number() ? it->get<double>() : Default;
}

}  // namespace

double ToleranceOf(const TJson& Instruments, double Default) {
  return Instruments.is_object() ? NumberOr(Instruments, "tolerance_pct_of_span", Default)
                                 : Default;
}

TReportData ReportDataOf(const TJson& Record, double TolerancePct) {
  TReportData d;
  d.Curve = CurveOfRecord(Record);
  d.TolerancePct = TolerancePct;
  if (!Record.is_object()) return d;
  const auto rows = Record.find("rows");
  if (rows != Record.end() && rows->is_array()) {
    for (size_t i = 0; i < rows->size(); ++i) {
      const TJson& row = (*rows)[i];
      if (!row.is_object()) continue;
      const auto ticked = row.find("ticked");
      if (ticked == row.end() || !ticked->is_boolean() || !ticked->get<bool>()) continue;
      const double code = NumberOr(row, "code", -1.0);
      if (!(code >= 0 && code <= 65535)) continue;  // none, or not a number
      TComputedPoint p;
      p.Row = static_cast<int>(i);
      p.LoadTf = NumberOr(row, "load", 0.0);
      p.InputCode = static_cast<long>(code);
      p.NominalMa = NumberOr(row, "current_ma", 0.0);
      p.OutputMa = d.Curve.OutputMa(static_cast<uint32_t>(code));
      p.ErrorMa = p.OutputMa - p.NominalMa;
      p.ErrorPct = p.ErrorMa / d.Curve.SpanMa() * 100.0;
      p.Pass = std::fabs(p.ErrorPct) <= TolerancePct + 1e-12;
      d.Marks.push_back({code, p.NominalMa});
      d.Computed.push_back(p);
    }
  }
  const auto points = Record.find("points");
  if (points != Record.end() && points->is_array()) {
    for (const TJson& p : *points) {
      if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) continue;
      d.TablePoints.emplace_back(std::lround(p[0].get<double>()),
                                 d.Curve.OutputCodeMa(p[1].get<double>()));
    }
  }
  return d;
}

const TJson* VerificationOfRecord(const TJson& Record) {
  if (!Record.is_object()) return nullptr;
  const auto it = Record.find("verification");
  return it != Record.end() && it->is_object() ? &*it : nullptr;
}

}  // namespace qvcal::cal
