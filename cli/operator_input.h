// The operator's answers at a terminal (calibrate and verify without --on-load): one line at a
// time, which Ctrl-C cuts short.
#pragma once

#include <istream>
#include <memory>
#include <optional>
#include <string>

namespace qvcal::cli {

class TOperatorInput {
 public:
  virtual ~TOperatorInput() = default;
  // One line without its end; none at the end of input or once Wake has been called.
  virtual std::optional<std::string> ReadLine() = 0;
  // Ctrl-C: a ReadLine under way returns none, and so does every later one. Any thread.
  virtual void Wake() = 0;
};

// Lines from a stream (tests give the operator's answers this way). A ReadLine under way is not
// cut short by Wake, only the ones after it.
std::unique_ptr<TOperatorInput> StreamInput(std::istream& In);
// Standard input (a terminal); one implementation per platform, in terminal_*.cpp.
std::unique_ptr<TOperatorInput> TerminalInput();

}  // namespace qvcal::cli
