// The first-family device object: a transmitter on the port that discovery handed over, reached
// through a link engine of its own in framing mode 0.
//
// Wire (inside the frames of link/frame_codec.h):
//   request  FF cmd data... sum        reply  xx cmd payload... sum
//   (all bytes of either packet add up to 0 mod 256; the reply echoes the command byte)
//   cmd 0  identification text, zero-terminated; the byte before the sum is AA when the
//          transmitter's table is active
//   cmd 1  raw input code, cmd 2 raw output code: payload bytes 0..1, little-endian
//   cmd 3  set zero, cmd 4 reset zero, cmd 5 erase table: any reply means done
//   cmd 8  table load state at payload byte 0 (0..15 next chunk wanted, 6F table complete);
//          with 512 bytes of image it also carries one chunk
//   cmd 9  the whole 8192-byte table image
//
// Life: connecting (ConnectJob opens the port and waits for an identification containing "QV")
// -> connected (PollJob reads the output code and sends WM_RAW_VALUE) -> stopped (Stop).
// Commands reach the transmitter only while connecting or connected.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/window_sink.h"
#include "link/failure.h"
#include "link/frame_codec.h"
#include "link/slip_work.h"
#include "qv2/qv2_table.h"
#include "qv2/qv2_table_file.h"

namespace qvcal::qv2 {

// Command bytes and their time-outs.
inline constexpr uint8_t kCmdIdent = 0;
inline constexpr uint8_t kCmdInputCode = 1;
inline constexpr uint8_t kCmdOutputCode = 2;
inline constexpr uint8_t kCmdSetZero = 3;
inline constexpr uint8_t kCmdResetZero = 4;
inline constexpr uint8_t kCmdEraseTable = 5;
inline constexpr uint8_t kCmdLoadTable = 8;
inline constexpr uint8_t kCmdReadTable = 9;

inline constexpr int kCommandTimeoutMs = 100;
inline constexpr int kLoadStateTimeoutMs = 1441;
inline constexpr int kTableTimeoutMs = 14000;
inline constexpr int kShortReplyCapacity = 255;
inline constexpr int kTableReplyCapacity = 10240;
inline constexpr int kTableReplyLength = kTableImageSize + 3;  // head, command, image, sum

// Load state byte of command 8 for "the whole table is held"; QueryLoadState reports it as 255.
inline constexpr uint8_t kLoadStateComplete = 0x6F;
inline constexpr int kTableComplete = 255;
inline constexpr int kReadyQueries = 40;
inline constexpr int kChunkAttempts = 46;

inline constexpr int kBaudRate = 115200;

class QV2Dev {
 public:
  // Creates its own link (framing mode 0, no job yet) and starts connecting at once to the port
  // that Port names. Window and Port must outlive the object.
  QV2Dev(TWindowSink* Window, TPortInfo* Port);
  // Detaches the job (waiting for a pass under way), then ends the link; sends no message.
  ~QV2Dev();
  QV2Dev(const QV2Dev&) = delete;
  QV2Dev& operator=(const QV2Dev&) = delete;

  // Connecting unless already connected.
  void StartConnect();
  // Closes the port, leaves both states and sends WM_DISCONNECTED.
  void Stop();
  // Hold the poll job back for a sequence of commands. Pause also waits for a poll read
  // already under way, so that none falls between the caller's commands; pairs may nest.
  void Pause();
  void Resume();

  // One request, one reply. Reply may be null (or ReplyLen not positive): the reply then goes
  // to an inner buffer and ReplyLen is left alone; otherwise ReplyLen is the capacity in and
  // the reply length out (-1 on failure). False at once, nothing sent, while stopped.
  bool Exchange(uint8_t Cmd, const uint8_t* Data, int DataLen, uint8_t* Reply, int& ReplyLen,
                int TimeoutMs);

  // At most 8 characters of identification, or "Error".
  std::string ReadIdent();
  bool IsTableActive();
  // 0..65535, or -1.
  int ReadInputCode();
  int ReadOutputCode();
  bool SetZero();
  bool ResetZero();
  bool EraseTable();

  // Jobs for the link's worker.
  void ConnectJob();
  void PollJob();

  // Command 8: the chunk index the transmitter wants next (0..15), 255 for a complete table,
  // -1 on failure.
  int QueryLoadState();
  // Command 8 carrying one chunk of kTableChunkSize bytes; results as QueryLoadState.
  int SendTableChunk(const uint8_t* Chunk);
  // Sends Table.Image in 16 chunks; OnProgress (may be empty) gets each chunk index asked for
  // next. True when the transmitter reported the whole table held. Pauses the poll job for
  // its whole duration. Why (may be null) tells a silent transmitter from a refusing one.
  bool WriteTable(const TProgressEvent& OnProgress, TFailure* Why = nullptr);
  // Command 9: the transmitter's whole table image, with the poll job paused. False without a
  // reply of exactly 8195 bytes.
  bool ReadTable(TTableImage& Image);
  // Reads the transmitter's table into a "QV2.x" file. True when the file was written whole;
  // a failed save leaves an existing file as it was.
  bool SaveTableFile(const std::string& FileName);
  // Loads a "QV2.x" file into Table.Image and writes it to the transmitter; false, nothing
  // sent and Table.Image untouched, for a file that is missing, short or of another kind.
  bool LoadTableFile(const std::string& FileName, const TProgressEvent& OnProgress,
                     TFailure* Why = nullptr);

  bool Connected() const { return ConnectedFlag.load(std::memory_order_acquire); }
  bool Connecting() const { return ConnectingFlag.load(std::memory_order_acquire); }

  TTable Table;  // used on the window's thread only

 private:
  bool BuildRequest(uint8_t Cmd, const uint8_t* Data, int DataLen, uint8_t* Out, int& Len);
  int ReadCode(uint8_t Cmd);
  bool SimpleCommand(uint8_t Cmd);
  // Answered (may be null): whether any reply came.
  int LoadState(const uint8_t* Chunk, int ChunkLen, int TimeoutMs, bool* Answered = nullptr);
  // Waits Ms, or less when the object stops, restarts or goes away; false when the connect
  // pass of ForSession should not go on.
  bool Nap(int Ms, uint32_t ForSession);

  TWindowSink* Wnd;
  TPortInfo* PortInfo;

  std::atomic<bool> ConnectedFlag{false};
  std::atomic<bool> ConnectingFlag{false};
  std::atomic<bool> Quitting{false};  // set once, by the destructor
  // Guards the state transitions that must not interleave (StartConnect, Stop, the connect
  // job's commit to connected, the destructor) and the job changes they make, and Session.
  std::mutex StateLock;
  // Counts connects and stops, so that a connect pass notices a Stop (or a Stop and a new
  // StartConnect) that came while it was identifying the transmitter.
  uint32_t Session = 0;
  // Wakes the connect job's pauses early when the object stops or goes away.
  std::condition_variable StateChanged;
  uint8_t FailCount = 0;  // consecutive failed poll reads; touched by the worker only

  // Held by a poll pass around its read, so that Pause can wait for a read under way.
  std::mutex PollGate;
  std::atomic<int> Holds{0};  // Pause calls not yet resumed; poll reads wait while > 0

  // Guards RequestBuf and ReplyBuf for a whole exchange: the worker and the window's thread
  // both send commands.
  std::mutex BufLock;
  std::array<uint8_t, kLinkBufferSize> RequestBuf{};
  std::array<uint8_t, kLinkBufferSize> ReplyBuf{};

  TSLIPWork Link;  // last member: its worker must end before the fields its jobs use
};

}  // namespace qvcal::qv2
