// The certificate as a PDF file: A4, DejaVu Sans embedded, every page headed with the
// laboratory, the certificate number and "page x of y" of the pages printed, tables continued
// under their headers, the transfer curve drawn as lines (vector graphics).
#pragma once

#include <cstdint>
#include <vector>

#include "certificate/certificate.h"
#include "certificate/pdf_document.h"

namespace qvcal::certificate {

// Throws std::runtime_error when the PDF cannot be made (a font missing, say).
std::vector<uint8_t> CertificatePdf(const TCertificate& Cert, const TPdfFonts& Fonts);

// A transfer curve alone on a page (qvctl plot -o FILE.pdf).
std::vector<uint8_t> CurvePdf(const TCurve& Curve, const std::string& Title,
                              const TPdfFonts& Fonts);

}  // namespace qvcal::certificate
