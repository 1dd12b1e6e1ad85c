// Records as the store holds them, one JSON object a line, hand-edited or damaged in any way:
// every calibration among them makes a certificate (its data, its DCC and its HTML) without a
// crash, and never one that is no calibration. A record of unexpected shape costs only itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "certificate/certificate_build.h"
#include "certificate/certificate_select.h"
#include "certificate/dcc_writer.h"
#include "certificate/html_writer.h"
#include "journal/record_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  std::vector<qvcal::journal::TJson> records;
  size_t start = 0;
  while (start < text.size() && records.size() < 64) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const qvcal::journal::TJson r =
        qvcal::journal::ParseRecordText(text.substr(start, end - start));
    if (!r.is_null()) records.push_back(r);
    start = end + 1;
  }
  for (size_t i = 0; i < records.size(); ++i) {
    if (!qvcal::certificate::WhyNoCertificate(records, i).empty()) continue;
    qvcal::certificate::TCertificateInput in;
    in.Records = &records;
    in.Session = qvcal::certificate::SessionOf(records, i);
    in.Number = "QVC-000001";
    in.IssueTime = "2026-12-17T00:00:00Z";
    const qvcal::certificate::TCertificate cert = qvcal::certificate::BuildCertificate(in);
    if (cert.Conformity && !cert.AsLeft) std::abort();  // conformity without an as-left run
    const std::string dcc = qvcal::certificate::CertificateDcc(cert);
    if (dcc.find("schemaVersion=\"3.1.2\"") == std::string::npos) std::abort();
    // Nothing from a record reaches the XML as a control character.
    for (const char c : dcc) {
      if (static_cast<unsigned char>(c) < 0x20 && c != '\n') std::abort();
    }
    (void)qvcal::certificate::CertificateHtml(cert);
  }
  return 0;
}
