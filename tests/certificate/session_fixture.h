// Records of a calibration session as the journal writes them: an as-found run, the table
// write, an as-left run, of one transmitter, with the identity and context a bench records.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "journal/journal_record.h"

namespace qvcal::certificate::test {

using journal::TJson;

// Parameters for Session(). Rows and Cycles set how many readings each verification run has.
struct TSessionShape {
  int Rows = 11;  // 4..20 mA over the loads 0, 5, ... t·f
  int Cycles = 2;
  double AsFoundOffsetMa = 0.05;  // outside 0.1 % of 16 mA
  double AsLeftOffsetMa = 0.004;  // inside it
  std::string Operation = "calibrate";
  std::string Serial = "SN-1001";
  std::string Ident = "QV2.2";
};

// Spreads Rows values evenly from 4 to 20 mA and needs Rows > 1. For example, row 5 of 11 gives 4
// + 16·5/10 = 12 mA.
inline double RowMa(int Row, int Rows) {
  return 4.0 + 16.0 * Row / (Rows - 1);
}

// A verification object as the verify command records it.
inline TJson Verification(const TSessionShape& S, const char* Run, double OffsetMa) {
  TJson points = TJson::array();
  double largest = 0;
  for (int cycle = 1; cycle <= S.Cycles; ++cycle) {
    // Each cycle goes up through every row, then down from the second-to-last row to row 0. The
    // top row is read once per cycle: 11 + 10 = 21 steps.
    std::vector<std::pair<int, const char*>> steps;
    for (int r = 0; r < S.Rows; ++r) steps.push_back({r, "up"});
    for (int r = S.Rows - 2; r >= 0; --r) steps.push_back({r, "down"});
    for (const auto& [row, dir] : steps) {
      const double expected = RowMa(row, S.Rows);
      // A small spread between cycles and directions, so that hysteresis and repeatability show.
      const double read = expected + OffsetMa + 0.0007 * cycle + (dir[0] == 'd' ? 0.001 : 0);
      const double err = read - expected;
      // Keeps the signed percent error of largest magnitude. On a tie, the earlier one stays.
      largest = std::fabs(err / 16 * 100) > std::fabs(largest) ? err / 16 * 100 : largest;
      points.push_back({{"cycle", cycle},
                        {"direction", dir},
                        {"row", row},
                        {"load_tf", 5.0 * row},
                        {"expected_ma", expected},
                        {"read_ma", read},
                        {"error_ma", err},
                        {"error_pct", err / 16 * 100},
                        {"pass", std::fabs(err / 16 * 100) <= 0.1}});
    }
  }
  // Hysteresis and repeatability are fixed values, not computed from the points. The run passes
  // when the largest error is within 0.1 %.
  return {{"run", Run},
          {"tolerance_pct", 0.1},
          {"span_ma", 16},
          {"cycles", S.Cycles},
          {"points", points},
          {"largest_error_pct", largest},
          {"hysteresis_pct", 0.006},
          {"repeatability_pct", 0.004},
          {"pass", std::fabs(largest) <= 0.1}};
}

// Common fields of all three records. The context lists a current meter and a force machine, whose
// strings the PDF test expects.
inline journal::TJournalRecord BaseRecord(const TSessionShape& S) {
  journal::TJournalRecord r;
  r.Program = "qvctl";
  r.Port = "/dev/ttyUSB0";
  r.Family = 1;
  r.Ident = S.Ident;
  r.Mode24 = false;
  r.Done = true;
  r.Identity = {S.Serial, "QV2-50", "ООО «Весы и датчики»", "И. Петров"};
  r.Context = {{"instruments",
                {{{"role", "current meter"},
                  {"name", "DMM 6½"},
                  {"serial", "M-77"},
                  {"certificate", "K-2026-0042"},
                  {"issuer", "Metrology Centre"},
                  {"due", "2027-03-01"},
                  {"accuracy_pct_of_reading", 0.0035},
                  {"accuracy_pct_of_range", 0.001},
                  {"range_ma", 100},
                  {"resolution_ma", 0.0001}},
                 {{"role", "force machine"},
                  {"name", "FM-50"},
                  {"serial", "F-12"},
                  {"certificate", "F-2026-7"},
                  {"issuer", "National Force Lab"},
                  {"due", "2027-06-01"},
                  {"relative_uncertainty_pct", 0.02}}}},
               {"conditions", {{"temperature_c", 21.5}, {"humidity_pct", 41}}},
               {"procedure", {{"name", "QP-07 transmitter calibration, rev. 3"}}}};
  return r;
}

// The first family's 4096-entry table: 4..20 mA over the input codes 0..4094.
inline std::vector<uint8_t> LinearImage() {
  // 8192 bytes hold 4096 little-endian 16-bit entries.
  std::vector<uint8_t> image(8192);
  for (size_t k = 0; k < 4095; ++k) {
    // Maps entry k linearly onto 0..65535. Entry 0 gives 0 and entry 4094 gives 65535.
    const auto code = static_cast<uint16_t>(std::lround(65535.0 * k / 4094));
    image[2 * k] = static_cast<uint8_t>(code & 0xFF);
    image[2 * k + 1] = static_cast<uint8_t>(code >> 8);
  }
  // The last entry (4095) holds 0x1A2B, the same value as the record's Check.
  image[8190] = 0x2B;
  image[8191] = 0x1A;
  return image;
}

// As found, the table write, as left; ids "r1", "r2", "r3".
inline std::vector<TJson> Session(const TSessionShape& S = {}) {
  std::vector<TJson> out;
  journal::TJournalRecord found = BaseRecord(S);
  found.Operation = "verify";
  found.Verification = Verification(S, "as-found", S.AsFoundOffsetMa);
  // Fixed timestamps keep the records in order: r1 at 09:00, r2 at 09:30, r3 at 10:00.
  out.push_back(journal::RecordToJson(found, "r1", "2026-12-16T09:00:00.000000Z"));

  journal::TJournalRecord cal = BaseRecord(S);
  cal.Operation = S.Operation;
  for (int r = 0; r < S.Rows; ++r) {
    // Row r has load 5·r t·f, its RowMa current and input code 100 + 380·r. Row 10 gives 50 t·f,
    // 20 mA and code 3900.
    cal.Rows.push_back({5.0 * r, RowMa(r, S.Rows), 100 + 380 * r, true});
    // Each point pairs an input code with the output code r/10 of 65535, rounded. Row 5 gives 2000
    // → 32768.
    cal.Points.push_back({static_cast<uint32_t>(100 + 380 * r),
                          static_cast<uint32_t>(std::lround(65535.0 * r / (S.Rows - 1)))});
  }
  cal.Image = LinearImage();
  cal.Check = 0x1A2B;
  cal.Readback = "match";
  out.push_back(journal::RecordToJson(cal, "r2", "2026-12-16T09:30:00.000000Z"));

  journal::TJournalRecord left = BaseRecord(S);
  left.Operation = "verify";
  left.Verification = Verification(S, "as-left", S.AsLeftOffsetMa);
  out.push_back(journal::RecordToJson(left, "r3", "2026-12-16T10:00:00.000000Z"));
  return out;
}

}  // namespace qvcal::certificate::test
