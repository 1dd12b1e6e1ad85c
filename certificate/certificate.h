// A calibration certificate as data: everything a printed certificate or a Digital Calibration
// Certificate states, taken from the records of one calibration of one transmitter. The writers
// (certificate/pdf_writer.h, certificate/dcc_writer.h, certificate/html_writer.h) only lay it
// out; every figure is decided here or in the units that fill it (certificate_build.h,
// uncertainty.h, decision_rule.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "certificate/decision_rule.h"
#include "certificate/uncertainty.h"

namespace qvcal::certificate {

struct TLaboratory {
  std::string Name;
  std::string Address;
  std::string Accreditation;  // the accreditation body and number
  std::string Country;        // ISO 3166-1 alpha-2, for the DCC ("" : not given)
};

struct TCustomer {
  std::string Name;
  std::string Address;
};

// The transmitter calibrated.
struct TItem {
  std::string Model;
  std::string Serial;
  int Family = 0;           // 1 or 2
  std::string Ident;        // first family: the identification it reports
  std::string Mode;         // second family: its mode's name
  std::string OutputRange;  // "4..20 mA" or "0..24 mA"
  std::string Port;
};

// A reference standard as the records state it.
struct TReferenceStandard {
  std::string Role;  // "force machine", "current meter"
  std::string Name;
  std::string Serial;
  std::string Certificate;
  std::string Issuer;
  std::string Due;  // as recorded, ISO 8601 date
};

struct TPerson {
  std::string Name;
  std::string Role;
  std::string Date;  // ISO 8601 date, or empty
};

// One reading of a verification run with its error, uncertainty and conformity.
struct TResultPoint {
  int Cycle = 1;
  std::string Direction;  // "up", "down"
  int Row = 0;
  double LoadTf = 0;
  double NominalMa = 0;
  double ReadMa = 0;
  double ErrorMa = 0;
  double ErrorPct = 0;  // of span
  TUncertaintyBudget Budget;
  TConformity Conformity = TConformity::Pass;
};

// A verification run: before (as found) or after (as left) the adjustment.
struct TResultRun {
  std::string Title;  // "as found (before adjustment)", "as left (after adjustment)"
  std::string RecordId;
  std::string Time;           // UTC, ISO 8601
  std::string ReadingSource;  // who read the currents: the reference meter or the transmitter
  int Cycles = 1;
  double SpanMa = 0;
  double TolerancePct = 0;  // of span
  std::vector<TResultPoint> Points;
  double LargestErrorPct = 0;
  std::optional<double> HysteresisPct;
  std::optional<double> RepeatabilityPct;
  TConformity Conformity = TConformity::Pass;
};

// A point of the table written: input code and output current.
struct TTablePoint {
  long InputCode = 0;
  double OutputMa = 0;
};

// The adjustment made: the table written and how the transmitter took it.
struct TAdjustment {
  std::string RecordId;
  std::string Time;
  std::string Operation;  // "calibrate", "write"
  std::string Program;    // program and version that wrote it
  std::string CheckName;  // "checksum" (first family) or "CRC" (second)
  std::string CheckHex;   // "0x1A2B", or empty when not recorded
  std::string Readback;   // "match", "mismatch", "skipped" or "" (not asked for)
  std::vector<TTablePoint> Points;
};

// The transfer curve of the table written, for the drawing: input code to mA.
struct TCurve {
  std::vector<TTablePoint> Samples;
  std::vector<TTablePoint> Marks;  // the captured points
  long MaxInputCode = 0;
  double LowMa = 0;
  double HighMa = 24;
};

struct TCertificate {
  std::string Title = "Calibration certificate";
  std::string Number;  // from the certificate register
  int Revision = 0;    // 0: the first issue
  TLaboratory Laboratory;
  TCustomer Customer;
  TItem Item;
  std::string CalibrationDate;  // UTC, ISO 8601 (the adjustment's record)
  std::string IssueDate;        // UTC, ISO 8601
  std::string Method;
  std::string Procedure;  // the procedure's name as recorded
  std::vector<TReferenceStandard> References;
  std::string Conditions;  // as recorded, e.g. "temperature 21.5 °C, relative humidity 40 %"
  std::optional<TResultRun> AsFound;
  std::optional<TResultRun> AsLeft;
  TAdjustment Adjustment;
  TCurve Curve;
  TUncertaintySettings UncertaintySettings;
  TDecisionRule Rule = TDecisionRule::SimpleAcceptance;
  // The statement of conformity: the as-left run's, or none when there is no as-left run.
  std::optional<TConformity> Conformity;
  TPerson Operator;
  TPerson Authoriser;
  // What the records did not give or gave in a form that could not be read, one sentence each
  // (printed in the certificate's remarks; never silently dropped).
  std::vector<std::string> Remarks;
};

// The text printed where the records give none.
inline constexpr const char* kNotRecorded = "not recorded";

}  // namespace qvcal::certificate
