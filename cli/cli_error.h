// Exit statuses of qvctl and the error that carries one up to the command dispatcher.
//
// Scripts rely on these numbers: 0 done; 1 the transmitter or the table refused the operation;
// 2 a usage error or a file that cannot be read, written or understood; 3 no transmitter
// (none found within --timeout-s, or it stopped answering).
#pragma once

#include <stdexcept>
#include <string>

namespace qvcal::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoDevice = 3;

class TCliError : public std::runtime_error {
 public:
  TCliError(int Status, const std::string& Message) : std::runtime_error(Message), Code(Status) {}
  int Status() const { return Code; }

 private:
  int Code;
};

}  // namespace qvcal::cli
