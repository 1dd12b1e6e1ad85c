// Issuing a certificate, the same for qvctl and the window: find the calibration (a record id,
// or a transmitter's serial number for its last calibration), take its number from the
// certificate register, build it, and write it in the format the file's name asks for:
// FILE.pdf (printed and signed), FILE.html (for the screen), FILE.xml (the DCC).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "certificate/certificate.h"
#include "certificate/certificate_settings.h"
#include "journal/journal_record.h"
#include "journal/record_store.h"

namespace qvcal::certificate {

enum class TCertificateFormat { Pdf, Html, Dcc };

// By the file name's ending (.pdf, .html or .htm, .xml; any case); none for another.
std::optional<TCertificateFormat> FormatOfPath(const std::string& Path);

struct TCertificateRequest {
  std::string RecordId;  // this calibration, or
  std::string Serial;    // this transmitter's last calibration, or (both empty) the last one
};

struct TCertificateNumber {
  std::string Number;
  int Revision = 0;
};
// Asked once for the calibration's record id, after the calibration is found: the register's
// next number, or the same one with the next revision for a re-issue.
using TNumberSource = std::function<TCertificateNumber(const std::string& RecordId)>;

struct TPreparedCertificate {
  std::optional<TCertificate> Cert;
  std::string Error;  // why there is none
};

TPreparedCertificate PrepareCertificate(const std::vector<journal::TJson>& Records,
                                        const TCertificateRequest& Request,
                                        const TCertificateSettings& Settings,
                                        const TNumberSource& Number, const std::string& IssueTime);

// The file's contents. Throws std::runtime_error when a PDF cannot be made.
std::vector<uint8_t> RenderCertificate(const TCertificate& Cert, TCertificateFormat Format);

struct TCertificateFile {
  std::string Path;
  TCertificateFormat Format = TCertificateFormat::Pdf;
};

struct TIssuedCertificate {
  std::optional<TCertificate> Cert;
  std::string Error;  // why nothing was written
};

// The whole issue against the records' store: its records, the register's instruments over
// those of Settings, the next number (or revision) from its certificate register, and every
// file rendered before any is written, each written whole.
TIssuedCertificate IssueCertificateFiles(journal::TRecordStore& Store,
                                         const TCertificateRequest& Request,
                                         TCertificateSettings Settings,
                                         const std::vector<TCertificateFile>& Files);

// The window's call: the certificate of the calibration with record RecordId into Path (its
// ending says the format), against the store the journal's location names and the
// instruments file. "" when written, else the sentence to show.
std::string IssueCertificateForRecord(const std::string& RecordId, const std::string& Path);

// Renders and writes Path whole (the old file stays as it was on failure). "" when written,
// else a sentence saying what failed.
std::string WriteCertificateFile(const TCertificate& Cert, const std::string& Path);

}  // namespace qvcal::certificate
