/*
 * Runs qvctl report and qvctl plot. RunReport opens the journal and reads the certificate
 * settings. It then issues the certificate for the chosen record into every requested file and
 * prints one summary line per file, or one JSON line. RunPlot reads a table file, draws its
 * transfer curve and writes it as PDF or SVG. Failures the user can correct become TCliError with
 * the usage status.
 */
#include "cli/report_commands.h"

#include "certificate/certificate_blocks.h"
#include "certificate/certificate_build.h"
#include "certificate/certificate_issue.h"
#include "certificate/curve_svg.h"
#include "certificate/font_files.h"
#include "certificate/pdf_writer.h"
#include "cli/cli_error.h"
#include "cli/file_io.h"
#include "cli/journal_commands.h"
#include "cli/trr_file.h"
#include "journal/journal_file.h"

namespace qvcal::cli {

namespace {

void WriteBytes(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  // The whole buffer goes through BeginWrite and a single Commit, and CheckWritten turns a failed
  // commit into an error naming Path.
  const std::unique_ptr<TWholeFile> out = BeginWrite(Path);
  CheckWritten(Path, out->Commit(Bytes.data(), Bytes.size()));
}

}  // namespace

void RunReport(const TCliOptions& Opt, TConsole& Con) {
  const journal::TJournalLocation loc = journal::JournalLocation();
  if (loc.Off) throw TCliError(kExitUsage, "the journal is off (QVCAL_DB=off)");
  certificate::TCertificateSettings settings =
      certificate::ReadCertificateSettings(certificate::InstrumentsPath());
  // Problems in the settings only warn; the report still goes on.
  for (const std::string& p : settings.Problems) Con.Error("warning: " + p);
  std::vector<certificate::TCertificateFile> files;
  if (!Opt.Output.empty()) {
    // FormatOfPath's result is dereferenced directly, so Output must already have a recognised
    // ending here.
    files.push_back({Opt.Output, *certificate::FormatOfPath(Opt.Output)});
  }
  if (!Opt.DccOutput.empty()) {
    // The DCC file is always written as DCC, whatever its name ends with.
    files.push_back({Opt.DccOutput, certificate::TCertificateFormat::Dcc});
  }
  std::unique_ptr<journal::TRecordStore> store;
  try {
    std::vector<std::string> warnings;
    store = journal::OpenJournal(loc, &warnings);
    for (const auto& w : warnings) Con.Error("warning: " + w);
  } catch (const std::exception& e) {
    throw TCliError(kExitUsage, e.what());
  }
  const certificate::TIssuedCertificate issued = certificate::IssueCertificateFiles(
      *store, {Opt.RecordId, Opt.Serial, Opt.SettingsNow}, std::move(settings), files);
  if (!issued.Error.empty()) throw TCliError(kExitUsage, issued.Error);
  const certificate::TCertificate& cert = *issued.Cert;

  const std::string number = certificate::NumberWithRevision(cert);
  const std::string conformity =
      cert.Conformity ? certificate::ConformityName(*cert.Conformity) : "not stated";
  // With no files asked for, the JSON has an empty files array and plain text prints nothing.
  if (Opt.Json) {
    journal::TJson names = journal::TJson::array();
    for (const auto& f : files) names.push_back(f.Path);
    Con.Print(JsonLine({{"files", names},
                        {"certificate", number},
                        {"record", cert.Adjustment.RecordId},
                        {"serial", cert.Item.Serial},
                        {"conformity", conformity}}));
  } else {
    for (const auto& f : files) {
      Con.Print(f.Path + ": certificate " + number + " of record " + cert.Adjustment.RecordId +
                (cert.Item.Serial.empty() ? "" : ", serial " + cert.Item.Serial) +
                "; conformity: " + conformity);
    }
  }
}

void RunPlot(const TCliOptions& Opt, TConsole& Con) {
  const TTrrFile file = ReadTrrFile(Opt.File);
  cal::TTransferCurve curve;
  curve.Family = file.Family;
  curve.Mode24 = Opt.Mode24;
  curve.Image = file.Image;
  // Only a first-family table carries an mA range in its title, taken from --mode.
  const std::string range = file.Family == 1 ? (Opt.Mode24 ? ", 0..24 mA" : ", 4..20 mA") : "";
  const std::string title = file.Magic() + std::string(" table ") + Opt.File + range;
  const certificate::TCurve drawing = certificate::CurveOfTable(curve);
  // Any path not recognised as PDF gets an SVG picture.
  if (certificate::FormatOfPath(Opt.Output) == certificate::TCertificateFormat::Pdf) {
    std::vector<uint8_t> pdf;
    try {
      pdf = certificate::CurvePdf(drawing, title, certificate::FindPdfFonts());
    } catch (const std::exception& e) {
      throw TCliError(kExitUsage, std::string("the picture cannot be made: ") + e.what());
    }
    WriteBytes(Opt.Output, pdf);
  } else {
    const std::string svg = certificate::CurveSvg(drawing, title);
    WriteBytes(Opt.Output, std::vector<uint8_t>(svg.begin(), svg.end()));
  }
  if (Opt.Json) {
    Con.Print(JsonLine({{"file", Opt.Output}, {"table", Opt.File}}));
  } else {
    Con.Print(Opt.Output + ": transfer curve of " + Opt.File);
  }
}

}  // namespace qvcal::cli
