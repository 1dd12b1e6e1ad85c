// How a rule of the calibration core fails, so that each front end can say it its own way
// (qvctl maps the kinds to its exit statuses, the window to its boxes).
#pragma once

#include <stdexcept>
#include <string>

namespace qvcal::cal {

enum class TCalFailure {
  Refused,        // the transmitter or the table refused the operation
  BadInput,       // a file or an input that cannot be understood or used
  NoTransmitter,  // the transmitter did not answer
};

class TCalError : public std::runtime_error {
 public:
  TCalError(TCalFailure Kind, const std::string& Message)
      : std::runtime_error(Message), What(Kind) {}
  TCalFailure Kind() const { return What; }

 private:
  TCalFailure What;
};

}  // namespace qvcal::cal
