#include "cli/report_commands.h"

#include <fstream>
#include <random>

#include "cli/cli_error.h"
#include "cli/file_io.h"
#include "cli/journal_commands.h"
#include "cli/report_html.h"
#include "cli/curve_svg.h"
#include "cli/trr_file.h"
#include "journal/journal_file.h"

namespace qvcal::cli {

namespace {

void WriteText(const std::string& Path, const std::string& Text) {
  const std::unique_ptr<TWholeFile> out = BeginWrite(Path);
  CheckWritten(Path, out->Commit(reinterpret_cast<const uint8_t*>(Text.data()), Text.size()));
}

// A record's field, or null; a record edited by hand may hold anything, of any type.
const journal::TJson& Field(const journal::TJson& R, const char* Key) {
  static const journal::TJson kNone;
  if (!R.is_object()) return kNone;
  const auto it = R.find(Key);
  return it == R.end() ? kNone : *it;
}

std::string TextOf(const journal::TJson& R, const char* Key) {
  const journal::TJson& f = Field(R, Key);
  return f.is_string() ? f.get<std::string>() : "";
}

// A record that holds a calibration: a whole table written and done.
bool IsCalibration(const journal::TJson& R) {
  const size_t size = journal::ImageOfRecord(R).size();
  return TextOf(R, "outcome") == "done" && (size == 8192 || size == 64);
}

// The verification that a record holds, or null.
const journal::TJson* VerificationOf(const journal::TJson& R) {
  const journal::TJson& v = Field(R, "verification");
  return TextOf(R, "outcome") == "done" && v.is_object() ? &v : nullptr;
}

// The same transmitter as far as the journal can tell: the port, the family and the
// identification (first family) or mode (second).
bool SameTransmitter(const journal::TJson& A, const journal::TJson& B) {
  for (const char* key : {"port", "family", "ident", "mode"}) {
    if (Field(A, key) != Field(B, key)) return false;
  }
  return true;
}

// A transmitter session around the calibration All[At]: the records of that transmitter before
// and after it, up to another transmitter on its port. As found is the last as-found run
// before the calibration, back to the one before (or an as-left run, which closes the session
// before); as left is the last as-left run after it, up to the next calibration or as-found run
// (which open the next session).
void SessionVerifications(const std::vector<journal::TJson>& All, size_t At,
                          journal::TJson& AsFound, journal::TJson& AsLeft) {
  const journal::TJson& cal = All[At];
  const auto run = [](const journal::TJson* V) { return V ? TextOf(*V, "run") : ""; };
  for (size_t i = At; i-- > 0;) {
    const journal::TJson& r = All[i];
    if (TextOf(r, "port") != TextOf(cal, "port")) continue;
    if (!SameTransmitter(r, cal) || IsCalibration(r)) break;
    const std::string kind = run(VerificationOf(r));
    if (kind == "as-left") break;
    if (kind == "as-found") {
      AsFound = r;
      break;
    }
  }
  for (size_t i = At + 1; i < All.size(); ++i) {
    const journal::TJson& r = All[i];
    if (TextOf(r, "port") != TextOf(cal, "port")) continue;
    if (!SameTransmitter(r, cal) || IsCalibration(r)) break;
    const std::string kind = run(VerificationOf(r));
    if (kind == "as-found") break;
    if (kind == "as-left") AsLeft = r;
  }
}

std::string ReportNumber(const std::string& IssueTime) {
  // "QVR-20261216-101530-3fa2": the issue time to the second and a random tail.
  std::string digits;
  for (const char c : IssueTime.substr(0, 19)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  std::random_device rd;
  static const char kHex[] = "0123456789ABCDEF";
  std::string tail;
  const unsigned r = rd();
  for (int shift = 12; shift >= 0; shift -= 4) tail += kHex[(r >> shift) & 0xF];
  return "QVR-" + digits.substr(0, 8) + "-" + digits.substr(8) + "-" + tail;
}

}  // namespace

void RunReport(const TCliOptions& Opt, TConsole& Con) {
  std::string journalPath;
  const journal::TJournalContents contents = ReadJournalForCommand(Con, journalPath);

  // The calibrations reported, as indices into the journal.
  const std::vector<journal::TJson>& all = contents.Records;
  std::vector<size_t> chosen;
  if (!Opt.RecordId.empty()) {
    for (size_t i = 0; i < all.size() && chosen.empty(); ++i) {
      if (TextOf(all[i], "id") == Opt.RecordId) chosen.push_back(i);
    }
    if (chosen.empty()) throw TCliError(kExitUsage, "no journal record " + Opt.RecordId);
    if (!IsCalibration(all[chosen.front()])) {
      throw TCliError(kExitUsage, "journal record " + Opt.RecordId +
                                      " is no completed table write; it has nothing to report");
    }
  } else {
    const size_t wanted = Opt.Last ? static_cast<size_t>(*Opt.Last) : 1;
    for (size_t i = all.size(); i-- > 0 && chosen.size() < wanted;) {
      if (IsCalibration(all[i])) chosen.insert(chosen.begin(), i);
    }
    if (chosen.empty()) throw TCliError(kExitUsage, "the journal " + journalPath + " holds no completed table write");
  }
  TReportInput in;
  for (const size_t i : chosen) {
    in.Records.push_back(all[i]);
    SessionVerifications(all, i, in.AsFound.emplace_back(), in.AsLeft.emplace_back());
  }

  const std::string instruments = InstrumentsPath();
  std::ifstream file(instruments, std::ios::binary);
  if (file) {
    in.Instruments = journal::TJson::parse(file, nullptr, false);
    if (in.Instruments.is_discarded() || !in.Instruments.is_object()) {
      Con.Error("warning: " + instruments + " is not a JSON object; its entries are not given");
      in.Instruments = nullptr;
    }
  }
  in.IssueTime = journal::UtcTimeNow();
  in.Number = ReportNumber(in.IssueTime);
  WriteText(Opt.Output, ReportHtml(in));
  if (Opt.Json) {
    Con.Print(JsonLine({{"file", Opt.Output}, {"report", in.Number}, {"pages", in.Records.size()}}));
  } else {
    Con.Print(Opt.Output + ": report " + in.Number + ", " + std::to_string(in.Records.size()) +
              (in.Records.size() == 1 ? " page" : " pages"));
  }
}

void RunPlot(const TCliOptions& Opt, TConsole& Con) {
  const TTrrFile file = ReadTrrFile(Opt.File);
  cal::TTransferCurve curve;
  curve.Family = file.Family;
  curve.Mode24 = Opt.Mode24;
  curve.Image = file.Image;
  const std::string range = file.Family == 1 ? (Opt.Mode24 ? ", 0..24 mA" : ", 4..20 mA") : "";
  WriteText(Opt.Output, CurveSvg(curve, {}, file.Magic() + std::string(" table ") + Opt.File + range));
  if (Opt.Json) {
    Con.Print(JsonLine({{"file", Opt.Output}, {"table", Opt.File}}));
  } else {
    Con.Print(Opt.Output + ": transfer curve of " + Opt.File);
  }
}

}  // namespace qvcal::cli
