#include "certificate/certificate_issue.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "base/whole_file.h"
#include "certificate/certificate_build.h"
#include "certificate/certificate_select.h"
#include "certificate/dcc_writer.h"
#include "certificate/font_files.h"
#include "certificate/html_writer.h"
#include "certificate/pdf_writer.h"
#include "journal/journal_file.h"

namespace qvcal::certificate {

std::optional<TCertificateFormat> FormatOfPath(const std::string& Path) {
  std::string ext = PathFromUtf8(Path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".pdf") return TCertificateFormat::Pdf;
  if (ext == ".html" || ext == ".htm") return TCertificateFormat::Html;
  if (ext == ".xml") return TCertificateFormat::Dcc;
  return std::nullopt;
}

TPreparedCertificate PrepareCertificate(const std::vector<journal::TJson>& Records,
                                        const TCertificateRequest& Request,
                                        const TCertificateSettings& Settings,
                                        const TNumberSource& Number, const std::string& IssueTime) {
  const TSelection sel = !Request.RecordId.empty() ? SelectById(Records, Request.RecordId)
                         : !Request.Serial.empty() ? SelectLastOfSerial(Records, Request.Serial)
                                                   : SelectLast(Records);
  if (!sel.Session) return {std::nullopt, sel.Error};
  const journal::TJson& cal = Records[sel.Session->Calibration];
  const auto id = cal.find("id");
  const TCertificateNumber number =
      Number(id != cal.end() && id->is_string() ? id->get<std::string>() : "");
  TCertificateInput in;
  in.Records = &Records;
  in.Session = *sel.Session;
  in.Settings = Settings;
  in.Number = number.Number;
  in.Revision = number.Revision;
  in.IssueTime = IssueTime;
  return {BuildCertificate(in), ""};
}

std::vector<uint8_t> RenderCertificate(const TCertificate& Cert, TCertificateFormat Format) {
  if (Format == TCertificateFormat::Pdf) return CertificatePdf(Cert, FindPdfFonts());
  const std::string text =
      Format == TCertificateFormat::Html ? CertificateHtml(Cert) : CertificateDcc(Cert);
  return std::vector<uint8_t>(text.begin(), text.end());
}

namespace {

std::string WriteWhole(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  switch (WriteFileWhole(PathFromUtf8(Path), Bytes.data(), Bytes.size())) {
    case TWholeFileResult::Written:
      return "";
    case TWholeFileResult::CannotCreate:
      return Path + ": the folder takes no file";
    case TWholeFileResult::WriteFailed:
      return Path + ": the file could not be written";
    case TWholeFileResult::CannotReplace:
      return Path + ": the old file could not be replaced";
  }
  return Path + ": not written";
}

}  // namespace

TIssuedCertificate IssueCertificateFiles(journal::TRecordStore& Store,
                                         const TCertificateRequest& Request,
                                         TCertificateSettings Settings,
                                         const std::vector<TCertificateFile>& Files) {
  std::vector<journal::TJson> records;
  try {
    records = Store.Records();
    UseRegister(Store.Instruments(), Settings);
  } catch (const std::exception& e) {
    return {std::nullopt, std::string("the records cannot be read: ") + e.what()};
  }
  std::string numberError;
  const TNumberSource number = [&](const std::string& RecordId) -> TCertificateNumber {
    try {
      const journal::TCertificateNumber n = Store.IssueCertificate(RecordId);
      return {journal::CertificateText({n.Number, 0}), n.Revision};
    } catch (const std::exception& e) {
      numberError = e.what();
      return {};
    }
  };
  TPreparedCertificate prepared =
      PrepareCertificate(records, Request, Settings, number, journal::UtcTimeNow());
  if (!prepared.Cert) return {std::nullopt, prepared.Error};
  if (!numberError.empty()) {
    return {std::nullopt, "the certificate register gives no number: " + numberError};
  }
  std::vector<std::vector<uint8_t>> rendered;
  try {
    for (const TCertificateFile& f : Files)
      rendered.push_back(RenderCertificate(*prepared.Cert, f.Format));
  } catch (const std::exception& e) {
    return {std::nullopt, std::string("the certificate cannot be made: ") + e.what()};
  }
  for (size_t i = 0; i < Files.size(); ++i) {
    const std::string error = WriteWhole(Files[i].Path, rendered[i]);
    if (!error.empty()) return {prepared.Cert, error};
  }
  return {prepared.Cert, ""};
}

std::string WriteCertificateFile(const TCertificate& Cert, const std::string& Path) {
  const auto format = FormatOfPath(Path);
  if (!format) return Path + ": a certificate is written as .pdf, .html or .xml (DCC)";
  std::vector<uint8_t> bytes;
  try {
    bytes = RenderCertificate(Cert, *format);
  } catch (const std::exception& e) {
    return Path + ": " + e.what();
  }
  switch (WriteFileWhole(PathFromUtf8(Path), bytes.data(), bytes.size())) {
    case TWholeFileResult::Written:
      return "";
    case TWholeFileResult::CannotCreate:
      return Path + ": the folder takes no file";
    case TWholeFileResult::WriteFailed:
      return Path + ": the file could not be written";
    case TWholeFileResult::CannotReplace:
      return Path + ": the old file could not be replaced";
  }
  return Path + ": not written";
}

std::string IssueCertificateForRecord(const std::string& RecordId, const std::string& Path) {
  const auto format = FormatOfPath(Path);
  if (!format) return Path + ": a certificate is written as .pdf, .html or .xml (DCC)";
  const journal::TJournalLocation loc = journal::JournalLocation();
  if (loc.Off) return "the journal is off";
  try {
    const std::unique_ptr<journal::TRecordStore> store = journal::OpenJournal(loc);
    const TIssuedCertificate issued = IssueCertificateFiles(
        *store, {RecordId, ""}, ReadCertificateSettings(InstrumentsPath()), {{Path, *format}});
    return issued.Error;
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace qvcal::certificate
