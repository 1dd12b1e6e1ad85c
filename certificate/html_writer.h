// The certificate as a self-contained HTML page for the screen (inline style and SVG; no
// scripts, no network): the same blocks as the PDF, in one flow. The PDF is what is printed
// and signed; this page carries no page numbers.
#pragma once

#include <string>

#include "certificate/certificate.h"

namespace qvcal::certificate {

std::string CertificateHtml(const TCertificate& Cert);

}  // namespace qvcal::certificate
