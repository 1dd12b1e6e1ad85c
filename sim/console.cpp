/*
 * Splits one console line into words, picks a command by the first word and calls the simulator's
 * or meter's setters, returning the text to print instead of printing it. Small parsers turn words
 * into bounded integers, finite doubles and on/off switches. Every command that changes state
 * checks its word count and values first, so a rejected line changes nothing. Commands with their
 * own helper (fault, disconnect, stall, loop, meter) answer a bad line with their own usage text;
 * the others fall through to the unknown-command error.
 */
#include "sim/console.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

namespace qvcal::sim {

namespace {

// Splits on any run of whitespace, so empty and blank lines give no words.
std::vector<std::string> Words(const std::string& Line) {
  std::istringstream in(Line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// Base 0 accepts hex with 0x and octal with a leading 0, so "010" is 8. The empty check is needed
// because strtol leaves end at the start of an empty string, on the terminator. errno catches
// values beyond the range of long.
bool ToInt(const std::string& S, int Min, int Max, int& Out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(S.c_str(), &end, 0);
  if (S.empty() || *end != '\0' || errno != 0 || v < Min || v > Max) return false;
  Out = static_cast<int>(v);
  return true;
}

bool ToDouble(const std::string& S, double& Out) {
  char* end = nullptr;
  // Inf, NaN and overflowing text such as 1e999 (HUGE_VAL) are refused by the isfinite test, and
  // trailing characters by the end check.
  const double v = std::strtod(S.c_str(), &end);
  if (S.empty() || *end != '\0' || !std::isfinite(v)) return false;
  Out = v;
  return true;
}

bool ToSwitch(const std::string& S, bool& Out) {
  // Only the exact lowercase words match, so "On" or "1" fail.
  if (S == "on") return Out = true, true;
  if (S == "off") return Out = false, true;
  return false;
}

std::string Hex(const uint8_t* Data, size_t Count) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < Count; ++i) {
    // Four bytes hold a space, two digits and the terminator; the first byte has no leading space.
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", Data[i]);
    s += b;
  }
  return s;
}

std::string TableText(const TSimulator& Sim) {
  if (Sim.Family() == 2) {
    // Pairs are read as words 2k and 2k+1 of the image, and a slot holding the filler pair on both
    // sides is skipped.
    const TTable2Image image = Sim.Table2Image();
    std::string s = "ok table";
    for (int k = 0; k < 15; ++k) {
      const uint16_t in = getU16le(&image[4 * k]);
      const uint16_t out = getU16le(&image[4 * k + 2]);
      if (in == 0xFFFF && out == 0xFFFF) continue;
      s += " (" + std::to_string(in) + "," + std::to_string(out) + ")";
    }
    return s + "\nok image " + Hex(image.data(), image.size()) + "\n";
  }
  const TTable1Image image = Sim.Table1Image();
  std::string s = std::string("ok table ") + (Sim.Table1Active() ? "active" : "inactive");
  // The first family shows five sample words and word 4095, printed as the checksum.
  for (int k : {0, 1024, 2048, 3072, 4094}) {
    s += " [" + std::to_string(k) + "]=" + std::to_string(getU16le(&image[2 * k]));
  }
  return s + " checksum=" + std::to_string(getU16le(&image[2 * 4095])) + "\n";
}

std::string Counts(const TSimulator& Sim) {
  std::string s = "ok counts";
  // Only command codes with at least one request are listed, each as code:count.
  for (int c = 0; c < 256; ++c) {
    const uint64_t n = Sim.RequestCount(static_cast<uint8_t>(c));
    if (n > 0) {
      // Appended piece by piece: " " + to_string() makes GCC 12 at -O3 warn of an
      // overlapping copy that cannot happen (-Wrestrict).
      s += ' ';
      s += std::to_string(c);
      s += ':';
      s += std::to_string(n);
    }
  }
  s += " exchanges:" + std::to_string(Sim.ExchangeCount());
  s += " replies:" + std::to_string(Sim.ReplyCount());
  s += " ignored:" + std::to_string(Sim.IgnoredCount());
  return s + "\n";
}

std::string Fault(TSimulator& Sim, const std::vector<std::string>& W) {
  TFault f;
  bool on;
  int cmd = kAnyCommand, times = kForever;
  // Takes three to five words: the name, the switch, then an optional CMD 0..255 and TIMES
  // 1..1000000000, which stay kAnyCommand and kForever when omitted. The checks short-circuit, so
  // nothing is set unless all of them pass.
  if (W.size() < 3 || W.size() > 5 || !FaultFromName(W[1], f) || !ToSwitch(W[2], on) ||
      (W.size() > 3 && !ToInt(W[3], 0, 255, cmd)) ||
      (W.size() > 4 && !ToInt(W[4], 1, 1000000000, times))) {
    return "error: fault NAME on|off [CMD [TIMES]]; NAME: noanswer wrongcheck truncated garbage "
           "wrongcmd stuffing neverready refuse\n";
  }
  Sim.SetFault(f, on, cmd, times);
  return std::string("ok fault ") + FaultName(f) + (on ? " on" : " off") + "\n";
}

std::string Disconnect(TSimulator& Sim, const std::vector<std::string>& W) {
  // The bare word unplugs at once; every other form only arms a later disconnect.
  if (W.size() == 1) {
    Sim.Disconnect();
    return "ok unplugged\n";
  }
  int n;
  if (W.size() == 3 && W[1] == "after" && ToInt(W[2], 1, 1000000000, n)) {
    Sim.DisconnectAfterExchanges(n);
  } else if (W.size() == 3 && W[1] == "chunk" && ToInt(W[2], 0, kTable1Chunks - 1, n)) {
    // Chunks are counted from 0, so the largest accepted K is kTable1Chunks - 1.
    Sim.DisconnectAfterChunk(n);
  } else if (W.size() == 3 && W[1] == "on" && ToInt(W[2], 0, 255, n)) {
    Sim.DisconnectOnCommand(n);
  } else {
    return "error: disconnect [after N | chunk K | on CMD]\n";
  }
  return "ok disconnect armed\n";
}

std::string Stall(TSimulator& Sim, const std::vector<std::string>& W) {
  int n;
  // Takes the same forms as disconnect after and disconnect chunk; there is no immediate stall.
  if (W.size() == 3 && W[1] == "after" && ToInt(W[2], 1, 1000000000, n)) {
    Sim.StallAfterExchanges(n);
  } else if (W.size() == 3 && W[1] == "chunk" && ToInt(W[2], 0, kTable1Chunks - 1, n)) {
    Sim.StallAfterChunk(n);
  } else {
    return "error: stall after N | stall chunk K\n";
  }
  return "ok stall armed\n";
}

std::string Plug(TSimulator& Sim) {
  if (Sim.Running()) return "error: already plugged in at " + Sim.PortPath() + "\n";
  if (!Sim.Start()) return "error: no pseudo-terminal\n";
  std::string s = "port " + Sim.PortPath() + "\n";
  // The registered name is printed only when the simulator has one.
  if (!Sim.RegisteredPath().empty()) s += "link " + Sim.RegisteredPath() + "\n";
  return s;
}

std::string Fixed4(double Value) {
  char b[64];
  std::snprintf(b, sizeof b, "%.4f", Value);
  return b;
}

std::string Loop(TSimulator& Sim, const std::vector<std::string>& W) {
  double v;
  if (W.size() == 1) {
    // With no arguments, both currents are shown to four decimals: as driven with the stage's
    // errors, and as ideal.
    return "ok loop " + Fixed4(Sim.LoopCurrentMa()) + " mA ideal " +
           Fixed4(Sim.IdealLoopCurrentMa()) + " mA\n";
  }
  // The value is echoed as typed, so "1e-2" is shown as given and not as 0.01. Offset and gain
  // take any finite value; a negative noise falls through to the usage error.
  if (W.size() == 3 && ToDouble(W[2], v)) {
    if (W[1] == "offset") {
      Sim.SetLoopOffset(v);
      return "ok loop offset " + W[2] + " mA\n";
    }
    if (W[1] == "gain") {
      Sim.SetLoopGainError(v);
      return "ok loop gain " + W[2] + " %\n";
    }
    if (W[1] == "noise" && v >= 0) {
      Sim.SetLoopNoise(v);
      return "ok loop noise " + W[2] + " uA\n";
    }
  }
  return "error: loop [offset MA | gain PCT | noise UA]\n";
}

std::string MeterCommand(TMeterSim* Meter, const std::vector<std::string>& W,
                         const std::string& Line) {
  // The null check comes before any parsing, so every meter command answers with this line when
  // there is no meter.
  if (!Meter) return "error: no meter (start qvsim with --meter)\n";
  TMeterFault f;
  bool on;
  int n;
  if (W.size() == 2 && W[1] == "status") return "ok " + Meter->StatusText() + "\n";
  if (W.size() == 3 && W[1] == "faults" && W[2] == "off") {
    Meter->ClearFaults();
    return "ok meter faults off\n";
  }
  if (W.size() == 4 && W[1] == "fault" && MeterFaultFromName(W[2], f) && ToSwitch(W[3], on)) {
    Meter->SetFault(f, on);
    return std::string("ok meter fault ") + MeterFaultName(f) + (on ? " on" : " off") + "\n";
  }
  if (W.size() == 3 && W[1] == "delay" && ToInt(W[2], 0, 600000, n)) {
    Meter->SetReadDelay(n);
    return "ok meter delay " + std::to_string(n) + "\n";
  }
  if (W.size() >= 3 && W[1] == "ident") {
    // Takes the rest of the raw line after "ident", keeping inner spaces and trimming trailing
    // blanks and line ends. The first "ident" in the line is the second word, since the first word
    // is "meter". W.size() >= 3 ensures there is a non-blank character after it.
    const size_t at = Line.find("ident");
    std::string text = Line.substr(Line.find_first_not_of(" \t", at + 5));
    text = text.substr(0, text.find_last_not_of(" \t\r\n") + 1);
    Meter->SetIdentity(text);
    return "ok meter ident\n";
  }
  return "error: meter fault noanswer|garbage|overload on|off | meter delay MS | "
         "meter ident TEXT | meter faults off | meter status\n";
}

}  // namespace

// Returns a string literal, which stays valid for the whole run.
const char* ConsoleHelp() {
  return "  load L                       set the applied load\n"
         "  status                       one line: family, port, load, codes, table, faults\n"
         "  fault NAME on|off [CMD [N]]  switch a fault, only for CMD's replies, for N replies\n"
         "                               NAME: noanswer wrongcheck truncated garbage wrongcmd\n"
         "                                     stuffing neverready refuse\n"
         "  faults off                   every fault, delay and pending disconnect off\n"
         "  delay MS [CMD]               answer MS milliseconds late (0: off)\n"
         "  disconnect                   unplug now (the tool sees a hang-up)\n"
         "  disconnect after N           unplug after N more requests\n"
         "  disconnect chunk K           unplug after answering table chunk K (first family)\n"
         "  disconnect on CMD            unplug instead of answering the next CMD\n"
         "  stall after N                stop taking bytes after N more requests: the line fills\n"
         "  stall chunk K                the same after answering table chunk K (first family);\n"
         "                               faults off ends a stall\n"
         "  plug                         plug back in: a new port, the same registered name\n"
         "  settle MS                    a load change takes MS ms to reach its code (0: at once)\n"
         "  hysteresis H                 the code reads H/2 lower while the load last rose, H/2\n"
         "                               higher while it last fell (0: none)\n"
         "  noise N                      +-N codes of noise on every reading (0: none)\n"
         "  ident TEXT                   first family: the identification text\n"
         "  mode CODE                    second family: the mode code (131 calibration)\n"
         "  ready on|off                 second family: the ready bit of the status reply\n"
         "  pace on|off                  replies at the real speed of 115200 baud\n"
         "  loop                         the loop current: as driven, and as a perfect stage\n"
         "                               would drive it\n"
         "  loop offset MA                the output stage's offset error, in mA\n"
         "  loop gain PCT                 its gain error, in % of the current\n"
         "  loop noise UA                 +-UA microamperes of noise on every reading\n"
         "  range 0-24|4-20              first family: the output range of the loop\n"
         "  meter fault NAME on|off      the meter: noanswer, garbage (a junk answer),\n"
         "                               overload (9.9E37)\n"
         "  meter delay MS               the meter answers each reading MS ms late\n"
         "  meter ident TEXT             the meter's *IDN? answer\n"
         "  meter faults off | meter status\n"
         "  table                        the table the transmitter holds\n"
         "  counts                       requests received per command\n"
         "  help                         this list\n"
         "  quit                         end qvsim\n";
}

TConsoleResult RunConsoleCommand(TSimulator& Sim, const std::string& Line, TMeterSim* Meter) {
  TConsoleResult r;
  const std::vector<std::string> w = Words(Line);
  // Blank lines, and lines whose first word starts with #, give empty output and no quit.
  if (w.empty() || w[0][0] == '#') return r;
  const std::string& c = w[0];
  double d;
  int n;
  bool on;
  if (c == "quit" || c == "exit") {
    // quit and exit both set Quit.
    r.Quit = true;
    r.Output = "ok bye\n";
  } else if (c == "help") {
    r.Output = ConsoleHelp();
  } else if (c == "status") {
    r.Output = "ok " + Sim.StatusText() + "\n";
  } else if (c == "load" && w.size() == 2 && ToDouble(w[1], d)) {
    // A missing or non-numeric load is not matched above and reaches the unknown-command error, as
    // do the other simple commands with bad arguments.
    Sim.SetLoad(d);
    r.Output = "ok load " + w[1] + " input " + std::to_string(Sim.SettledInputCode()) + "\n";
  } else if (c == "settle" && w.size() == 2 && ToInt(w[1], 0, 3600000, n)) {
    // Settle takes 0..3600000 ms; hysteresis and noise take 0..65535.
    Sim.SetSettleTime(n);
    r.Output = "ok settle " + std::to_string(n) + "\n";
  } else if (c == "hysteresis" && w.size() == 2 && ToInt(w[1], 0, 65535, n)) {
    Sim.SetHysteresis(n);
    r.Output = "ok hysteresis " + std::to_string(n) + "\n";
  } else if (c == "noise" && w.size() == 2 && ToInt(w[1], 0, 65535, n)) {
    Sim.SetNoise(n);
    r.Output = "ok noise " + std::to_string(n) + "\n";
  } else if (c == "fault") {
    r.Output = Fault(Sim, w);
  } else if (c == "faults" && w.size() == 2 && w[1] == "off") {
    Sim.ClearFaults();
    r.Output = "ok faults off\n";
  } else if (c == "delay" && (w.size() == 2 || w.size() == 3) && ToInt(w[1], 0, 600000, n)) {
    // MS was checked in the condition, so a bad MS is an unknown command, while a bad CMD gets
    // delay's own usage text.
    int cmd = kAnyCommand;
    if (w.size() == 3 && !ToInt(w[2], 0, 255, cmd)) {
      r.Output = "error: delay MS [CMD]\n";
    } else {
      Sim.SetReplyDelay(n, cmd);
      r.Output = "ok delay " + std::to_string(n) + "\n";
    }
  } else if (c == "disconnect") {
    r.Output = Disconnect(Sim, w);
  } else if (c == "stall") {
    r.Output = Stall(Sim, w);
  } else if (c == "plug" && w.size() == 1) {
    r.Output = Plug(Sim);
  } else if (c == "ident" && w.size() >= 2) {
    // The first "ident" in the line is the command word itself, so the text is everything after
    // it, with inner spaces kept and trailing blanks and line ends trimmed.
    const std::string text = Line.substr(Line.find_first_not_of(" \t", Line.find(c) + c.size()));
    Sim.SetIdent(text.substr(0, text.find_last_not_of(" \t\r\n") + 1));
    r.Output = "ok ident\n";
  } else if (c == "mode" && w.size() == 2 && ToInt(w[1], 0, 255, n)) {
    // The cast is exact, since n was bounded to 0..255.
    Sim.SetModeCode(static_cast<uint8_t>(n));
    r.Output = "ok mode " + std::to_string(n) + "\n";
  } else if (c == "ready" && w.size() == 2 && ToSwitch(w[1], on)) {
    Sim.SetStatusReady(on);
    r.Output = std::string("ok ready ") + (on ? "on" : "off") + "\n";
  } else if (c == "pace" && w.size() == 2 && ToSwitch(w[1], on)) {
    Sim.SetPace(on);
    r.Output = std::string("ok pace ") + (on ? "on" : "off") + "\n";
  } else if (c == "loop") {
    r.Output = Loop(Sim, w);
  } else if (c == "range" && w.size() == 2 && (w[1] == "0-24" || w[1] == "4-20")) {
    // "0-24" selects the 24 mA range and "4-20" clears it.
    Sim.SetOutputRange24(w[1] == "0-24");
    r.Output = "ok range " + w[1] + "\n";
  } else if (c == "meter") {
    r.Output = MeterCommand(Meter, w, Line);
  } else if (c == "table" && w.size() == 1) {
    r.Output = TableText(Sim);
  } else if (c == "counts" && w.size() == 1) {
    r.Output = Counts(Sim);
  } else {
    // The whole line is echoed unparsed in the error.
    r.Output = "error: unknown command '" + Line + "' (try help)\n";
  }
  return r;
}

}  // namespace qvcal::sim
