// Why an operation with a transmitter failed, for callers that act differently on each (the
// command-line tool's exit statuses); the window only needs the Boolean result.
#pragma once

namespace qvcal {

enum class TFailure {
  None,     // it succeeded
  NoReply,  // the transmitter did not answer (or the port has gone)
  Refused,  // the transmitter answered and refused, or the table was refused
  File,     // the file could not be read or written
};

// Sets *Why when the caller asked for it.
inline void Report(TFailure* Why, TFailure What) {
  if (Why != nullptr) *Why = What;
}

}  // namespace qvcal
