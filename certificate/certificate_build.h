// A certificate from the records of one calibration session: the table write, its as-found
// and as-left runs, and the laboratory's settings. Everything printed comes from the records
// as they were written; what the records leave out is taken from the settings and said so in
// the remarks. A row, point or field that cannot be read costs only itself (named in the
// remarks), never the certificate.
#pragma once

#include <string>
#include <vector>

#include "cal/report_data.h"
#include "cal/transfer_curve.h"
#include "certificate/certificate.h"
#include "certificate/certificate_select.h"
#include "certificate/certificate_settings.h"

namespace qvcal::certificate {

struct TCertificateInput {
  const std::vector<TJson>* Records = nullptr;
  TCalibrationSession Session;
  TCertificateSettings Settings;
  std::string Number;  // from the certificate register
  int Revision = 0;
  std::string IssueTime;  // UTC, ISO 8601
};

TCertificate BuildCertificate(const TCertificateInput& Input);

// The transfer curve of a table, sampled for a drawing; of a calibration's table with the
// captured points marked.
TCurve CurveOfTable(const cal::TTransferCurve& Curve);
TCurve CurveOfReport(const cal::TReportData& Report);

}  // namespace qvcal::certificate
