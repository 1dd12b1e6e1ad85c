// Issuing a certificate, the same for qvctl and the window: find the calibration (a record id,
// or a transmitter's serial number for its last calibration), take its number from the
// certificate register, build it, and write it in the format the file's name asks for:
// FILE.pdf (printed and signed), FILE.html (for the screen), FILE.xml (the DCC).
#pragma once

#include <cstdint>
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
  // A re-issue prints the laboratory, the authoriser and the decision rule that the last issue
  // of its number recorded. With this it takes them from the settings as they are now instead
  // (and records those with the new revision).
  bool SettingsNow = false;
};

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
// those of Settings, and the number (or the next revision) from its certificate register. The
// number is taken, every file rendered to a temporary file beside its target and renamed into
// place, and what the certificate took from Settings recorded, in one transaction of the
// register: an issue that fails anywhere (a folder that takes no file, a render that fails, a
// full disk, the store) takes no number and leaves no file, so that the numbers run without a
// gap and every number the register holds is on a certificate.
TIssuedCertificate IssueCertificateFiles(journal::TRecordStore& Store,
                                         const TCertificateRequest& Request,
                                         TCertificateSettings Settings,
                                         const std::vector<TCertificateFile>& Files);

// The window's call: the certificate of the calibration with record RecordId into Path (its
// ending says the format), against the store the journal's location names and the
// instruments file. "" when written, else the sentence to show.
std::string IssueCertificateForRecord(const std::string& RecordId, const std::string& Path);

}  // namespace qvcal::certificate
