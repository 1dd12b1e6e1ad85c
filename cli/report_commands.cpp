#include "cli/report_commands.h"

#include "certificate/certificate_blocks.h"
#include "certificate/certificate_build.h"
#include "certificate/certificate_issue.h"
#include "certificate/font_files.h"
#include "certificate/html_writer.h"
#include "certificate/pdf_writer.h"
#include "cli/cli_error.h"
#include "cli/curve_svg.h"
#include "cli/file_io.h"
#include "cli/journal_commands.h"
#include "cli/trr_file.h"
#include "journal/journal_file.h"

namespace qvcal::cli {

namespace {

void WriteBytes(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  const std::unique_ptr<TWholeFile> out = BeginWrite(Path);
  CheckWritten(Path, out->Commit(Bytes.data(), Bytes.size()));
}

// The certificate's number for a calibration record. Provisional until the register of the
// store is in: the record's own id, which is unique and never reused.
certificate::TCertificateNumber NumberFor(const std::string& RecordId) {
  return {"QVC-" + RecordId, 0};
}

}  // namespace

void RunReport(const TCliOptions& Opt, TConsole& Con) {
  std::string journalPath;
  const journal::TJournalContents contents = ReadJournalForCommand(Con, journalPath);
  const certificate::TCertificateSettings settings =
      certificate::ReadCertificateSettings(certificate::InstrumentsPath());
  for (const std::string& p : settings.Problems) Con.Error("warning: " + p);

  const certificate::TPreparedCertificate prepared = certificate::PrepareCertificate(
      contents.Records, {Opt.RecordId, Opt.Serial}, settings, NumberFor, journal::UtcTimeNow());
  if (!prepared.Cert) throw TCliError(kExitUsage, prepared.Error);
  const certificate::TCertificate& cert = *prepared.Cert;

  // Rendered before anything is written, so that a certificate that cannot be made leaves no
  // file half of its kind behind.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  try {
    if (!Opt.Output.empty()) {
      files.emplace_back(
          Opt.Output, certificate::RenderCertificate(cert, *certificate::FormatOfPath(Opt.Output)));
    }
    if (!Opt.DccOutput.empty()) {
      files.emplace_back(Opt.DccOutput, certificate::RenderCertificate(
                                            cert, certificate::TCertificateFormat::Dcc));
    }
  } catch (const std::exception& e) {
    throw TCliError(kExitUsage, std::string("the certificate cannot be made: ") + e.what());
  }
  for (const auto& [path, bytes] : files) WriteBytes(path, bytes);

  const std::string number = certificate::NumberWithRevision(cert);
  const std::string conformity =
      cert.Conformity ? certificate::ConformityName(*cert.Conformity) : "not stated";
  if (Opt.Json) {
    journal::TJson names = journal::TJson::array();
    for (const auto& f : files) names.push_back(f.first);
    Con.Print(JsonLine({{"files", names},
                        {"certificate", number},
                        {"record", cert.Adjustment.RecordId},
                        {"serial", cert.Item.Serial},
                        {"conformity", conformity}}));
  } else {
    for (const auto& f : files) {
      Con.Print(f.first + ": certificate " + number + " of record " + cert.Adjustment.RecordId +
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
  const std::string range = file.Family == 1 ? (Opt.Mode24 ? ", 0..24 mA" : ", 4..20 mA") : "";
  const std::string title = file.Magic() + std::string(" table ") + Opt.File + range;
  if (certificate::FormatOfPath(Opt.Output) == certificate::TCertificateFormat::Pdf) {
    std::vector<uint8_t> pdf;
    try {
      pdf = certificate::CurvePdf(certificate::CurveOfTable(curve), title,
                                  certificate::FindPdfFonts());
    } catch (const std::exception& e) {
      throw TCliError(kExitUsage, std::string("the picture cannot be made: ") + e.what());
    }
    WriteBytes(Opt.Output, pdf);
  } else {
    const std::string svg = CurveSvg(curve, {}, title);
    WriteBytes(Opt.Output, std::vector<uint8_t>(svg.begin(), svg.end()));
  }
  if (Opt.Json) {
    Con.Print(JsonLine({{"file", Opt.Output}, {"table", Opt.File}}));
  } else {
    Con.Print(Opt.Output + ": transfer curve of " + Opt.File);
  }
}

}  // namespace qvcal::cli
