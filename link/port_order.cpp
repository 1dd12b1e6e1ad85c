#include "link/port_order.h"

#include <cstdlib>
#include <utility>

namespace qvcal {

namespace {

bool StartsWith(const std::string& S, const char* Prefix) {
  return S.rfind(Prefix, 0) == 0;
}

std::string BaseName(const std::string& Path) {
  const auto slash = Path.find_last_of('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

int KindRank(const std::string& Name) {
  if (StartsWith(Name, "ttyUSB")) return 0;
  if (StartsWith(Name, "ttyACM")) return 1;
  // ttyS0, ttyS1, ...: the legacy UARTs (not ttySAC and the like, which are other drivers).
  if (StartsWith(Name, "ttyS") && Name.size() > 4 && Name[4] >= '0' && Name[4] <= '9') return 3;
  return 2;
}

// Name stem first, then the number at its end.
std::pair<std::string, long> StemAndNumber(const std::string& S) {
  size_t i = S.size();
  while (i > 0 && S[i - 1] >= '0' && S[i - 1] <= '9') --i;
  const std::string digits = S.substr(i);
  return {S.substr(0, i), digits.empty() ? -1L : std::strtol(digits.c_str(), nullptr, 10)};
}

}  // namespace

bool PortNameBefore(const std::string& A, const std::string& B) {
  const std::string a = BaseName(A), b = BaseName(B);
  const int ra = KindRank(a), rb = KindRank(b);
  if (ra != rb) return ra < rb;
  const auto na = StemAndNumber(a), nb = StemAndNumber(b);
  if (na != nb) return na < nb;
  return A < B;
}

}  // namespace qvcal
