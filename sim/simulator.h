// A simulated QV2 transmitter of either family, served on a pseudo-terminal.
//
// The simulator owns a pty pair: the tool opens PortPath() (the slave) like a serial port, the
// simulator's own thread reads requests from the master and writes replies there. It speaks the
// wire through the same frame codec and access-handshake code as the tool, so only the
// known-answer tests of those units guard against a mistake made on both sides.
//
// First family (short packets, 8-bit sum). Replies are FF cmd payload... sum:
//   0  identification text, 00, then AA while a table is active (55 otherwise)
//   1  input code, 16-bit LE          2  output code, 16-bit LE (table entry, or linear)
//   3  zero set   4  zero reset   5  erase table            (acknowledged with FF cmd 00 sum)
//   8  load state (no data) / 512-byte chunk -> next chunk index 1..15, 6F after the last
//   9  the 8192-byte table image
// Second family (addressed packets to address 63, CRC-16). Replies are
//   12 05 90 00 status data... crcLo crcHi   (the transmitter's own header)
//   7 mode code; 8 status (bit 2 of the first data byte: ready for access);
//   19 access handshake (challenge -> answer, then response -> status 0 or not);
//   48 input code; 96 take a 64-byte table; 112 the 64-byte table.
// Table commands 96 and 112 are refused (status kStatusLocked) until the handshake has
// succeeded since the last status command 8 or the last Start.
//
// Everything here is thread-safe: tests and the qvsim console change the load, switch faults
// and inspect the state while the serving thread runs.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/frame_codec.h"

namespace qvcal::sim {

inline constexpr int kAnyCommand = -1;  // a fault that applies to the replies of every command
inline constexpr int kForever = -1;     // a fault that stays on until switched off

// First family.
inline constexpr int kTable1Bytes = 8192;
inline constexpr int kTable1Chunks = 16;
inline constexpr int kTable1ChunkBytes = 512;
inline constexpr uint8_t kTableActiveFlag = 0xAA;
inline constexpr uint8_t kTableInactiveFlag = 0x55;
inline constexpr uint8_t kLoadComplete = 0x6F;  // load state after the last chunk
inline constexpr uint8_t kLoadBusy = 0x80;      // load state of a transmitter that is not ready

// Second family.
inline constexpr int kTable2Bytes = 64;
inline constexpr uint8_t kStatusOk = 0;
inline constexpr uint8_t kStatusRefused = 1;       // the "refuse table" fault
inline constexpr uint8_t kStatusBadData = 2;       // wrong data length
inline constexpr uint8_t kStatusBadCrc = 3;        // a table image whose CRC word is wrong
inline constexpr uint8_t kStatusAccessDenied = 4;  // a wrong handshake response
inline constexpr uint8_t kStatusLocked = 5;        // table command before the handshake
inline constexpr uint8_t kStatusUnknownCommand = 15;
inline constexpr uint8_t kStatusReadyBit = 0x04;  // command 8: first data byte
inline constexpr uint8_t kModeCalibration = 131;  // "Калибровка"

using TTable1Image = std::array<uint8_t, kTable1Bytes>;
using TTable2Image = std::array<uint8_t, kTable2Bytes>;

// A table image of the second family from (input code, output code) points: unused slots hold
// FFFF FFFF, word 30 is FFFF, word 31 the CRC-16 of bytes 0..61.
TTable2Image MakeTable2Image(const std::vector<std::pair<uint16_t, uint16_t>>& Points);
// The default table of a second-family simulator: (1000, 0) and (20000, 26010), i.e. 4 mA at
// input code 1000 and 20 mA at 20000.
TTable2Image DefaultTable2Image();
// A first-family image whose entry k is Entries[k] (k < 4095) and whose entry 4095 is the
// checksum the transmitter checks (sum of entries 0..4094 mod 65536).
TTable1Image MakeTable1Image(const std::vector<uint16_t>& Entries);

struct TSimConfig {
  int Family = 1;  // 1 or 2

  // Sensor: input code = ZeroOffset + Sensitivity x load (+ noise), rounded and clamped to
  // 0..4095 (first family) or 0..65535 (second family). Unset values take the family default:
  // first family 400 + 360 x load (load 10 gives 4000), second family 1000 + 1900 x load
  // (load 10 gives 20000, the 20 mA point of the default table).
  std::optional<double> ZeroOffset;
  std::optional<double> Sensitivity;
  double Load = 0.0;
  // Uniform noise of +-NoiseAmplitude codes on every reading sent; repeatable for a seed.
  int NoiseAmplitude = 0;
  uint32_t NoiseSeed = 1;
  // After a load change the code moves to its new value over this time (0: at once).
  int SettleMs = 0;
  // A band of this many codes: the code reads half of it lower while the load last rose and
  // half of it higher while the load last fell (0: none).
  int HysteresisCodes = 0;

  // First family.
  std::string Ident = "QV2.2";  // sent as given; the tool shows at most 8 characters
  bool Table1Active = false;
  std::optional<TTable1Image> Table1;  // the held image (all zeros when unset)

  // Second family.
  uint8_t ModeCode = kModeCalibration;
  bool StatusReady = true;  // bit 2 of the status reply
  TTable2Image Table2 = DefaultTable2Image();
  // Seed of the handshake's device answers; 0 draws a fresh seed at random.
  uint32_t HandshakeSeed = 0;

  // Pace every reply byte at the wire speed of 115200 baud 8N1 (10 bits a byte).
  bool Pace = false;

  // Analogue output (sim/analogue_output.h): the loop current a meter reads.
  bool OutputRange24 = true;  // first family: 0..24 mA, else 4..20 mA
  double LoopOffsetMa = 0;
  double LoopGainErrorPct = 0;
  double LoopNoiseUa = 0;  // uniform +-N uA on every reading; repeatable for NoiseSeed
};

enum class TFault {
  NoAnswer,      // the request is taken (and counted) but not answered
  WrongCheck,    // the reply's sum or CRC is off by one bit
  Truncated,     // the reply frame breaks off halfway (no end byte)
  Garbage,       // junk bytes outside any frame before every reply
  WrongCommand,  // first family: byte 1 is another command; second: the reply of command 8
  StuffingRich,  // payloads full of C0, C1 and DB bytes (codes, padding)
  NeverReady,    // first family: load state stays kLoadBusy
  RefuseTable,   // second family: command 96 answers status 1; first: the last chunk fails
  ReadBack,      // the table read back differs from the table held in its first byte (the
                 // reply's check fits): a transmitter that stored its table wrongly
};
inline constexpr int kFaultCount = 9;

const char* FaultName(TFault Fault);                         // "noanswer", "wrongcheck", ...
bool FaultFromName(const std::string& Name, TFault& Fault);  // the reverse

class TSimulator {
 public:
  explicit TSimulator(TSimConfig Config = {});
  ~TSimulator();  // Stop
  TSimulator(const TSimulator&) = delete;
  TSimulator& operator=(const TSimulator&) = delete;

  // Opens a new pty (raw mode, the simulator keeps its own slave descriptor open), starts the
  // serving thread and (re)creates the registration link. After a disconnect this is the plug
  // back in: a new pty, a new slave path, the same registered name. The device's memory (table,
  // zero, counters) survives; the handshake does not. False when no pty could be made.
  bool Start();
  // Ends the serving thread (joined), closes the pty, removes the registration link.
  void Stop();
  // True while a pty is open and served (false after Stop and after a disconnect).
  bool Running() const;
  // The slave path the tool opens ("/dev/pts/N"); empty before the first Start.
  std::string PortPath() const;

  // Adds the simulator to the port folder as the symlink NAME -> slave path (created again on
  // every Start, removed on Stop and on a disconnect). NAME: no "/", not "." or "..".
  // False when the folder is not usable or NAME exists as something other than a symlink.
  bool Register(const std::string& Name);
  void Unregister();
  std::string RegisteredPath() const;  // folder/NAME, empty when not registered
  // The port folder: $QVCAL_PORT_DIR, else $XDG_RUNTIME_DIR/qvcal-ports, else
  // /tmp/qvcal-ports-<uid>.
  static std::string PortDir();

  // Sensor.
  void SetLoad(double Load);
  double Load() const;
  // The input code the transmitter measures now (without noise, after its zero; the
  // StuffingRich fault's forced code while that is on).
  int InputCode() const;
  // The output code command 2 would report now (first family).
  int OutputCode() const;
  // The input code the sensor settles at for the present load (no noise, after its zero).
  int SettledInputCode() const;
  void SetSettleTime(int Ms);  // negative: 0
  void SetHysteresis(int Codes);
  void SetNoise(int Amplitude);

  // Analogue output: the loop current the transmitter drives now, with its errors and fresh
  // noise, and without them (what a perfect stage would drive for the same code).
  double LoopCurrentMa();
  double IdealLoopCurrentMa() const;
  void SetLoopOffset(double Ma);
  void SetLoopGainError(double Pct);  // loop = ideal x (1 + Pct / 100) + offset
  void SetLoopNoise(double Ua);       // negative: 0
  void SetOutputRange24(bool Range24);

  // First family state.
  TTable1Image Table1Image() const;
  bool Table1Active() const;
  int ZeroShift() const;      // codes subtracted from the input by "zero set"; 0 after reset
  int ExpectedChunk() const;  // the chunk index the load protocol waits for (0 when idle)
  void SetTable1(const TTable1Image& Image, bool Active);
  void SetIdent(const std::string& Ident);

  // Second family state.
  TTable2Image Table2Image() const;
  void SetTable2Image(const TTable2Image& Image);
  bool Unlocked() const;  // the handshake succeeded since the last command 8 / Start
  uint8_t ModeCode() const;
  void SetModeCode(uint8_t Code);
  void SetStatusReady(bool Ready);

  // Counters and the request log (accepted requests of this family only).
  uint64_t RequestCount(uint8_t Cmd) const;
  uint64_t ExchangeCount() const;  // accepted requests, answered or not
  uint64_t ReplyCount() const;     // reply frames written (faulty ones included)
  uint64_t IgnoredCount() const;   // frames dropped: other layout, bad check, other address
  // The last requests (decoded packets, check bytes included), oldest first; at most the last
  // kRequestLogSize are kept.
  static constexpr size_t kRequestLogSize = 256;
  std::vector<Bytes> RecentRequests() const;
  void ResetCounters();  // counters and log

  // Waits until Pred() holds, re-checking after every frame served and every state change;
  // false at the deadline. Pred runs on the caller's thread without the simulator's locks.
  bool WaitFor(const std::function<bool()>& Pred, std::chrono::milliseconds Timeout) const;

  // Faults, each on its own, switchable while running. OnlyCommand limits a reply fault to the
  // replies to one command; Times > 0 switches it off by itself after that many replies.
  void SetFault(TFault Fault, bool On, int OnlyCommand = kAnyCommand, int Times = kForever);
  bool FaultOn(TFault Fault) const;
  // Every reply (or those to OnlyCommand) leaves DelayMs later; 0 switches it off.
  void SetReplyDelay(int DelayMs, int OnlyCommand = kAnyCommand);
  void ClearFaults();  // all faults and delays and pending disconnects off

  // Disconnects: the master side closes, which the tool sees as a hang-up; the registration
  // link goes with it. Start() plugs the transmitter back in. Disconnect() returns once the
  // line is gone; the armed ones first let the tool read the reply they follow (up to 1 s).
  void Disconnect();                         // now
  void DisconnectAfterExchanges(int Count);  // after Count more accepted requests; <0 off
  void DisconnectAfterChunk(int Chunk);      // first family: after answering chunk Chunk; <0 off
  void DisconnectOnCommand(int Cmd);         // instead of answering the next Cmd; <0 off
  // A stall: the transmitter stops taking bytes from the line, which fills up, so that the
  // tool's writes wait (its write deadline is what ends them). It lasts until ClearFaults or
  // a disconnect; what the tool sent meanwhile is lost.
  void StallAfterChunk(int Chunk);      // first family: after answering chunk Chunk; <0 off
  void StallAfterExchanges(int Count);  // after answering Count more accepted requests; <0 off
  bool Stalled() const;

  int Family() const;
  bool Pacing() const;
  void SetPace(bool On);

  // A one-line summary for the qvsim console and test diagnostics.
  std::string StatusText() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> P;
};

}  // namespace qvcal::sim
