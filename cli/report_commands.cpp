#include "cli/report_commands.h"

#include <fstream>
#include <random>

#include "cli/cli_error.h"
#include "cli/file_io.h"
#include "cli/report_html.h"
#include "cli/transfer_curve.h"
#include "cli/trr_file.h"
#include "journal/journal_file.h"

namespace qvcal::cli {

namespace {

void WriteText(const std::string& Path, const std::string& Text) {
  const std::unique_ptr<TWholeFile> out = BeginWrite(Path);
  CheckWritten(Path, out->Commit(reinterpret_cast<const uint8_t*>(Text.data()), Text.size()));
}

// A record that holds a calibration: a whole table written and done.
bool IsCalibration(const journal::TJson& R) {
  const size_t size = journal::ImageOfRecord(R).size();
  return R.value("outcome", "") == "done" && (size == 8192 || size == 64);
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
  const journal::TJournalLocation loc = journal::JournalLocation();
  if (loc.Off) throw TCliError(kExitUsage, "the journal is off (QVCAL_JOURNAL=off)");
  journal::TJournalContents contents;
  try {
    contents = journal::ReadJournal(loc.Path);
  } catch (const std::exception& e) {
    throw TCliError(kExitUsage, e.what());
  }
  for (const auto& w : contents.Warnings) Con.Error("warning: " + loc.Path + ": " + w);

  TReportInput in;
  if (!Opt.RecordId.empty()) {
    for (const auto& r : contents.Records) {
      if (r.value("id", "") == Opt.RecordId) in.Records.push_back(r);
    }
    if (in.Records.empty()) throw TCliError(kExitUsage, "no journal record " + Opt.RecordId);
    if (!IsCalibration(in.Records.front())) {
      throw TCliError(kExitUsage, "journal record " + Opt.RecordId +
                                      " is no completed table write; it has nothing to report");
    }
  } else {
    const size_t wanted = Opt.Last ? static_cast<size_t>(*Opt.Last) : 1;
    for (auto it = contents.Records.rbegin(); it != contents.Records.rend() && in.Records.size() < wanted; ++it) {
      if (IsCalibration(*it)) in.Records.insert(in.Records.begin(), *it);
    }
    if (in.Records.empty()) throw TCliError(kExitUsage, "the journal " + loc.Path + " holds no completed table write");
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
  TTransferCurve curve;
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
