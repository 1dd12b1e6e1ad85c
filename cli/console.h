// Where qvctl's output goes: results on the output stream, messages and the progress bar on the
// error stream. Worker threads (the window sink's error box) and the main thread both write, so
// every write goes through one lock, and a progress line is ended before anything else is
// printed after it.
#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace qvcal::cli {

class TConsole {
 public:
  // Results: standard output; Messages: standard error. ShowProgress: draw the progress of
  // table transfers on Messages (only when it is a terminal).
  TConsole(std::ostream& Results, std::ostream& Messages, bool ShowProgress = false);

  void Print(const std::string& Line);  // one line of results
  // A message: "qvctl: " + Text, or with JSON messages {"message": Text}.
  void Error(const std::string& Text);
  // The error that ends the command with Status: "qvctl: " + Text, or with JSON messages
  // {"status": Status, "error": Text}.
  void Fail(int Status, const std::string& Text);
  // --json: messages on the error stream are JSON objects too, one a line, for scripts.
  void SetJsonMessages(bool On);
  // A question to the operator on the error stream, left open for the answer (no line end).
  void Prompt(const std::string& Text);
  // A bar of Max steps at Value, redrawn in place; EndProgress ends its line.
  void Progress(int Value, int Max);
  void EndProgress();

 private:
  void EndProgressLocked();

  std::mutex Mutex;  // guards both streams and ProgressShown
  std::ostream& Out;
  std::ostream& Err;
  const bool ProgressBar;
  bool ProgressShown = false;
  bool JsonMessages = false;
};

// A JSON string literal, quotes included. Valid UTF-8 passes as it is; control characters and
// bytes that are not UTF-8 (a transmitter's identification may hold any byte) become \u00XX.
std::string JsonString(const std::string& Text);
// "%.2f" with "." whatever the locale.
std::string FormatFixed2(double Value);
// qvctl's JSON documents keep their members in the order they are built.
using TJson = nlohmann::ordered_json;
// One JSON document on one line, members as "name": value separated by ", " (easy to read and
// to grep). Strings go through JsonString, so a transmitter's stray bytes stay visible; floating
// values are currents and are written with two decimals, as the window shows them.
// Float: how floating values are written (calibrate and verify give figures finer than the
// window's two decimals, rounded by them beforehand).
std::string JsonLine(const TJson& Value, std::string (*Float)(double) = FormatFixed2);
// Printable ASCII and valid UTF-8 as they are, anything else as \xNN.
std::string PrintableText(const std::string& Text);
// "0x1A2B".
std::string Hex4(uint16_t Value);

}  // namespace qvcal::cli
