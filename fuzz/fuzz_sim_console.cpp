// The simulator's console: any text, one command a line, against a simulator of either family.
// Input: byte 0 picks the family, the rest is the console text. Every line is answered with
// "ok ..." or "error: ..." lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "sim/console.h"
#include "sim/simulator.h"

namespace {

qvcal::sim::TSimulator& Sim(int Family) {
  static auto* make = +[](int F) {
    qvcal::sim::TSimConfig c;
    c.Family = F;
    return new qvcal::sim::TSimulator(c);
  };
  static qvcal::sim::TSimulator* sims[2] = {make(1), make(2)};
  return *sims[Family - 1];
}

bool AnswerLinesOk(const std::string& Out) {
  if (Out.empty() || Out.back() != '\n') return false;
  std::istringstream in(Out);
  std::string line;
  while (std::getline(in, line)) {
    bool known = false;
    for (const char* head : {"ok", "error: ", "port ", "link ", "  "}) {
      known = known || line.rfind(head, 0) == 0;
    }
    if (!known) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1 || Size > 2048) return 0;
  qvcal::sim::TSimulator& sim = Sim(Data[0] % 2 + 1);
  std::istringstream in(std::string(reinterpret_cast<const char*>(Data + 1), Size - 1));
  std::string line;
  int lines = 0;
  while (std::getline(in, line) && lines++ < 16) {
    const auto r = qvcal::sim::RunConsoleCommand(sim, line);
    std::istringstream words(line);
    std::string first;
    const bool command = (words >> first) && first[0] != '#';
    if (command ? !AnswerLinesOk(r.Output) : !r.Output.empty()) std::abort();
  }
  // The next input starts from a quiet, unplugged transmitter.
  qvcal::sim::RunConsoleCommand(sim, "faults off");
  sim.Stop();
  return 0;
}
