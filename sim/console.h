// The qvsim console: one command a line, on standard input or from a script, acting on a
// running simulator. Every command answers with one or more lines: "ok ..." or "error: ...".
//
//   load L                       set the applied load
//   status                       one line: family, port, load, codes, table, faults
//   fault NAME on|off [CMD [N]]  switch a fault (only for CMD's replies, for N replies)
//   faults off                   every fault, delay and pending disconnect off
//   delay MS [CMD]               answer MS milliseconds late (0: off)
//   disconnect                   unplug now (the tool sees a hang-up)
//   disconnect after N           unplug after N more requests
//   disconnect chunk K           unplug after answering table chunk K (first family)
//   disconnect on CMD            unplug instead of answering the next CMD
//   stall after N                stop taking bytes after N more requests: the line fills
//   stall chunk K                the same after answering table chunk K; faults off ends it
//   plug                         plug back in: a new port, the same registered name
//   settle MS | hysteresis H | noise N   the sensor: settling time, hysteresis band, noise
//   ident TEXT | mode CODE | ready on|off | pace on|off
//   loop                         the loop current: as driven, and as a perfect stage would
//   loop offset MA | loop gain PCT | loop noise UA   the output stage's errors
//   range 0-24|4-20              first family: the output range of the loop
//   meter fault NAME on|off      the meter: noanswer, garbage, overload
//   meter delay MS | meter ident TEXT | meter faults off | meter status
//   table                        the table the transmitter holds
//   counts                       requests received per command
//   help, quit
#pragma once

#include <string>

#include "sim/meter_sim.h"
#include "sim/simulator.h"

namespace qvcal::sim {

struct TConsoleResult {
  std::string Output;  // lines, each ending in "\n"
  bool Quit = false;
};

// Meter: the simulated meter, or null when qvsim serves none (its commands then say so).
TConsoleResult RunConsoleCommand(TSimulator& Sim, const std::string& Line,
                                 TMeterSim* Meter = nullptr);
// The command list above, for --help and "help".
const char* ConsoleHelp();

}  // namespace qvcal::sim
