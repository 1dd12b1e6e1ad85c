// Placeholder until the POSIX backend lands: compiles, opens nothing.
#include "link/rs_level.h"

namespace qvcal {

struct TRSLevel::Impl {
  TDataHandler OnData;
};

TRSLevel::TRSLevel(TDataHandler OnData) : P(std::make_unique<Impl>()) { P->OnData = std::move(OnData); }
TRSLevel::~TRSLevel() = default;
bool TRSLevel::Open(const std::string&, int) { return false; }
void TRSLevel::Close() { Opened = false; }
uint32_t TRSLevel::Write(const uint8_t*, int, bool) { return 0; }
void TRSLevel::Terminate() {}
int TRSLevel::ListPortsFromRegistry(TPortList* List) {
  if (List) List->clear();
  return 0;
}
int TRSLevel::ListPortsFromDosDevices(TPortList* List) {
  if (List) List->clear();
  return -1;
}
std::string TRSLevel::PortPathFromName(const std::string& Name) {
  return (!Name.empty() && Name[0] == '/') ? Name : "/dev/" + Name;
}

std::string TRSLevel::PortNameFromPath(const std::string& Path) {
  const auto slash = Path.find_last_of('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

}  // namespace qvcal
