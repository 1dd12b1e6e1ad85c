// The certificate as a Digital Calibration Certificate: XML of the DCC schema 3.1.2
// (namespace https://ptb.de/dcc) with the results as D-SI 2.1 quantities (https://ptb.de/si):
// loads in kN (converted from t·f), currents and errors in mA with their expanded uncertainty
// (k = 2, about 95 %), errors also in % of span, and the conformity of each reading as DCC
// conformity values. The administrative data carry the laboratory, customer, item, persons and
// the statements (conformity with its decision rule, "results relate only to the item").
#pragma once

#include <string>

#include "certificate/certificate.h"

namespace qvcal::certificate {

// The country is the laboratory's ISO 3166-1 code; "ZZ" (the code for none) when not given.
std::string CertificateDcc(const TCertificate& Cert);

// One tonne-force in kilonewtons (standard gravity).
inline constexpr double kKiloNewtonPerTf = 9.80665;

}  // namespace qvcal::certificate
