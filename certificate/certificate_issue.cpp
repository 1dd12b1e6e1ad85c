/*
 * Issues a certificate from start to finish. It reads the store's records and merges the
 * instrument register into the settings, selects the calibration session, and opens a file for
 * each target before the register is asked for a number. Inside the register's issue callback it
 * builds the certificate with that number and revision, renders every format, commits the files
 * and returns the details to be recorded. Any exception from that call removes the files already
 * placed and comes back as one sentence. IssueCertificateForRecord connects the window's
 * single-file request to the journal's store and the instruments file.
 */
#include "certificate/certificate_issue.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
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
  // Each byte is lowered through unsigned char so that tolower stays defined for bytes above 127;
  // "X.PDF" and "x.Htm" both match, and a path with no ending gives nullopt.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".pdf") return TCertificateFormat::Pdf;
  if (ext == ".html" || ext == ".htm") return TCertificateFormat::Html;
  if (ext == ".xml") return TCertificateFormat::Dcc;
  return std::nullopt;
}

// Any format that is neither Pdf nor Html goes to the DCC writer; HTML and DCC text is copied byte
// for byte into the result.
std::vector<uint8_t> RenderCertificate(const TCertificate& Cert, TCertificateFormat Format) {
  if (Format == TCertificateFormat::Pdf) return CertificatePdf(Cert, FindPdfFonts());
  const std::string text =
      Format == TCertificateFormat::Html ? CertificateHtml(Cert) : CertificateDcc(Cert);
  return std::vector<uint8_t>(text.begin(), text.end());
}

namespace {

// Gives the sentence for a failed commit. The last return covers a value outside the listed
// results.
std::string WriteError(const std::string& Path, TWholeFileResult Result) {
  switch (Result) {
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

// An issue given up before its number was kept, with the sentence that says why.
class TIssueFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A record id wins over a serial; with neither set, the last certifiable calibration of any
// transmitter is taken.
TSelection Select(const std::vector<journal::TJson>& Records, const TCertificateRequest& Request) {
  if (!Request.RecordId.empty()) return SelectById(Records, Request.RecordId);
  if (!Request.Serial.empty()) return SelectLastOfSerial(Records, Request.Serial);
  return SelectLast(Records);
}

}  // namespace

TIssuedCertificate IssueCertificateFiles(journal::TRecordStore& Store,
                                         const TCertificateRequest& Request,
                                         TCertificateSettings Settings,
                                         const std::vector<TCertificateFile>& Files) {
  std::vector<journal::TJson> records;
  // Reading the records and merging the register both happen before selection, so a failure of
  // either takes no number and opens no file.
  try {
    records = Store.Records();
    UseRegister(Store.Instruments(), Settings);
  } catch (const std::exception& e) {
    return {std::nullopt, std::string("the records cannot be read: ") + e.what()};
  }
  const TSelection sel = Select(records, Request);
  if (!sel.Session) return {std::nullopt, sel.Error};
  // The register is keyed by the calibration record's own id, so requests by serial or by last
  // record also issue against an id.
  const std::string recordId = journal::TextField(records[sel.Session->Calibration], "id");

  // Each target's folder must take a file before the register is asked for a number.
  std::vector<std::unique_ptr<TWholeFile>> outs;
  // The first folder that refuses a file ends the issue before any number exists; outs stay alive
  // past the register call because Commit needs them.
  for (const TCertificateFile& f : Files) {
    outs.push_back(std::make_unique<TWholeFile>(PathFromUtf8(f.Path)));
    if (!outs.back()->Begin()) return {std::nullopt, f.Path + ": the folder takes no file"};
  }
  std::optional<TCertificate> cert;
  std::vector<std::filesystem::path> placed;
  try {
    Store.IssueCertificate(recordId, [&](const journal::TRecordStore::TIssue& Issue) {
      TCertificateSettings used = Settings;
      // An issue by an earlier version recorded nothing ({}): its re-issue takes the settings.
      if (Issue.Recorded.is_object() && !Issue.Recorded.empty() && !Request.SettingsNow) {
        UseIssueDetails(Issue.Recorded, used);
      }
      TCertificateInput in;
      in.Records = &records;
      in.Session = *sel.Session;
      in.Settings = used;
      // The number text is built at revision 0; the revision travels separately in in.Revision.
      in.Number = journal::CertificateText({Issue.Number.Number, 0});
      in.Revision = Issue.Number.Revision;
      in.IssueTime = journal::UtcTimeNow();
      cert = BuildCertificate(in);
      std::vector<std::vector<uint8_t>> rendered;
      // Every format is rendered before any file is committed, so a failed render leaves no file
      // placed; wrapping it in TIssueFailed keeps its sentence unprefixed.
      try {
        for (const TCertificateFile& f : Files)
          rendered.push_back(RenderCertificate(*cert, f.Format));
      } catch (const std::exception& e) {
        throw TIssueFailed(std::string("the certificate cannot be made: ") + e.what());
      }
      // Files[i], outs[i] and rendered[i] pair by index; each placed destination is noted so that
      // a later failed commit, or a failure in the register, can remove it.
      for (size_t i = 0; i < Files.size(); ++i) {
        const TWholeFileResult r = outs[i]->Commit(rendered[i].data(), rendered[i].size());
        if (r != TWholeFileResult::Written) throw TIssueFailed(WriteError(Files[i].Path, r));
        placed.push_back(outs[i]->Destination());
      }
      return IssueDetails(used);
    });
  } catch (const std::exception& e) {
    // The number was not kept: no file may carry it (a later issue will).
    for (const auto& p : placed) {
      // The error_code overload keeps a file that cannot be removed from throwing out of the
      // handler.
      std::error_code ec;
      std::filesystem::remove(p, ec);
    }
    // A TIssueFailed already says why; any other exception came from the store's register and gets
    // that prefix.
    if (dynamic_cast<const TIssueFailed*>(&e)) return {std::nullopt, e.what()};
    return {std::nullopt, std::string("the certificate register gives no number: ") + e.what()};
  }
  return {cert, ""};
}

std::string IssueCertificateForRecord(const std::string& RecordId, const std::string& Path) {
  const auto format = FormatOfPath(Path);
  if (!format) return Path + ": a certificate is written as .pdf, .html or .xml (DCC)";
  const journal::TJournalLocation loc = journal::JournalLocation();
  if (loc.Off) return "the journal is off";
  try {
    const std::unique_ptr<journal::TRecordStore> store = journal::OpenJournal(loc);
    // The window always names a record id, takes recorded details over the current settings, and
    // writes a single file.
    const TIssuedCertificate issued =
        IssueCertificateFiles(*store, {RecordId, "", false},
                              ReadCertificateSettings(InstrumentsPath()), {{Path, *format}});
    return issued.Error;
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace qvcal::certificate
