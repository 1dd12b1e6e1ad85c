/*
 * Reads the operator's answers from a stream, one line at a time. Wake sets a flag from any
 * thread, and every ReadLine after that returns none, while one already waiting in getline goes on
 * waiting.
 */
#include "cli/operator_input.h"

#include <atomic>

namespace qvcal::cli {

namespace {

class TStreamInput : public TOperatorInput {
 public:
  explicit TStreamInput(std::istream& Stream) : In(Stream) {}
  std::optional<std::string> ReadLine() override {
    std::string line;
    if (Woken.load() || !std::getline(In, line)) return std::nullopt;
    // A trailing CR is dropped so that CRLF input gives the same answers, such as "" or "s".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  void Wake() override { Woken.store(true); }

 private:
  std::istream& In;
  std::atomic<bool> Woken{false};
};

}  // namespace

std::unique_ptr<TOperatorInput> StreamInput(std::istream& In) {
  return std::make_unique<TStreamInput>(In);
}

}  // namespace qvcal::cli
