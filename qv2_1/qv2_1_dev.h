// The second-family device object: unlocks a transmitter on the link that discovery found it
// on, polls its input code and reports the current its table assigns, writes tables, corrects
// the zero and keeps tables in "QV2.3" files.
//
// Request: addressed packet 12 3F 00 00 cmd data... crcLo crcHi (link/frame_codec.h).
// Reply as the link delivers it in framing mode 2 (CRC removed):
//   bytes 0..3 the transmitter's header, byte 4 status (0 = success), bytes 5.. data.
// Commands: 7 mode, 8 status, 19 access exchange, 48 input code (u16 le), 96 write the 64-byte
// table image, 112 read it.
//
// Threads: the jobs run on the link's worker; the window calls the operations on its own
// thread; exchanges on one link never overlap. Nothing here shows anything except
// LoadTableFile's message for a file of the wrong kind.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/window_sink.h"
#include "link/failure.h"
#include "link/slip_work.h"
#include "qv2_1/qv2_1_reply.h"
#include "qv2_1/qv2_1_table.h"
#include "qv2_1/qv2_1_table_file.h"

namespace qvcal::qv2_1 {

// Mode codes of command 7.
inline constexpr int kModeCalibration = 131;
inline constexpr uint8_t kCmdReadTable = 112;
// What the table readers ask ReadTableImage for (a reply capacity of 120 bytes).
inline constexpr int kTableReadLength = 60;
inline constexpr const char* kWrongFileKindText = "Файл не соотвествует типу датчика";

// Name of a mode code: "Защитный", "Программирование", "Конфигурирование", "Калибровка",
// "Диагностика" for 128..132; empty otherwise.
std::string ModeName(int Code);

class QV2_1Dev {
 public:
  // Takes the link over (framing mode 2) and starts connecting. Link and Wnd must outlive
  // the object; Wnd may be null (nothing is reported then).
  QV2_1Dev(TSLIPWork* Link, TWindowSink* Wnd);
  // Detaches the job from the link (waiting for a pass under way) and sends no message.
  virtual ~QV2_1Dev();
  QV2_1Dev(const QV2_1Dev&) = delete;
  QV2_1Dev& operator=(const QV2_1Dev&) = delete;

  // Nothing while connected; otherwise takes the link in framing mode 2 and runs ConnectJob.
  void StartConnect();
  // Hands the link back in framing mode 255, clears the flags, sends WM_DISCONNECTED.
  // Never waits for the worker.
  void Stop();
  // Hold the poll job back for a sequence of commands (a pass under way still ends); pairs
  // may nest, and the job runs again after the outermost Resume.
  void Pause();
  void Resume();

  // One request, one reply. ReplyLen: capacity in, reply length out (-1 on failure).
  // Fails without traffic unless connecting or connected; waits 10 ms before the request.
  bool Exchange(uint8_t Cmd, const uint8_t* Data, int DataLen, uint8_t* ReplyBuf, int& ReplyLen,
                int TimeoutMs);
  // The addressed packet with this object's header fields. Len: capacity in, length out.
  bool BuildRequest(uint8_t Cmd, const uint8_t* Data, int DataLen, uint8_t* Out, int& Len) const;

  // Command 48: 0..65535, or -1 on any failure.
  int ReadInputCode();
  // Command 7: the mode's name, empty on failure.
  std::string ReadModeName();
  // Access handshake, then the mode check: true only in mode "Калибровка".
  bool Unlock();
  // Command 112 with a reply capacity of 2 x Len (ReplyBuf holds at least that); Len becomes
  // the reply length.
  bool ReadTableImage(uint8_t* ReplyBuf, int& Len);
  // Reads the device's table into Table (points and image); false leaves Table unchanged.
  // A table written or loaded, or a Stop, while the read was under way wins: the older table
  // read is dropped (false).
  bool FetchTable();
  // Command 96 after a 100 ms wait: the reply's status (0 = taken), -1 without a usable reply.
  int SendTableImage(const uint8_t* Image, int Len);
  // Sends Table's image; on success progress 3, 6, 9, 12, 15 (100 ms apart), then the live
  // current follows the image sent and TableValid is set. When the answer is lost the device
  // may have taken the table or not: the live current then follows the table it reports
  // holding. Call MakeTable first. Points taken
  // from an image that is neither this transmitter's own table nor a file's are not sent: the
  // device's table is read again and written back instead, and when that read fails nothing
  // is written (false).
  // Why (may be null) tells a silent device from a refusing one.
  bool WriteTable(const TProgressEvent& OnProgress, TFailure* Why = nullptr);
  // Moves the device's table so that its 4 mA point lies at ZeroInputCode and writes it.
  // When the device does not take the moved table, Table is restored.
  // Why as for WriteTable; a table without a 4 mA point is a refusal.
  bool CorrectZero(const TProgressEvent& OnProgress, TFailure* Why = nullptr);
  // The device's own 64-byte image (what SaveTableFile stores), read with the link paused
  // after the wait for a poll pass to end. False without a whole image.
  bool ReadDeviceImage(TTableImage& Image);
  // The device's own table as a 69-byte "QV2.3" file, written whole or not at all.
  bool SaveTableFile(const std::string& FileName);
  // A "QV2.3" file's 15 point pairs into Table.Image; nothing is sent. A file of another kind
  // shows kWrongFileKindText through the window.
  bool LoadTableFile(const std::string& FileName);

  // Jobs, one pass per call, run by the link's worker.
  void ConnectJob();
  void PollJob();

  bool Connected() const { return ConnectedFlag.load(); }
  bool Connecting() const { return ConnectingFlag.load(); }
  bool TableValid() const { return TableValidFlag.load(); }

  // Guards Table against the worker, which rebuilds it (FetchTable) and converts codes with
  // the table the device holds. The window holds it from Table.Reset until WriteTable has
  // returned (it may be held across WriteTable, CorrectZero and the file operations); never
  // hold it while waiting for the worker (the worker never holds it while it sends a message).
  std::unique_lock<std::recursive_mutex> LockTable() {
    return std::unique_lock<std::recursive_mutex>(TableMutex);
  }

  TTable Table;
  // The input code the 4 mA point gets in CorrectZero; set by the window right before it.
  int32_t ZeroInputCode = 0;

 private:
  bool Active() const { return Connecting() || Connected(); }
  // A pacing wait that ends early once the object is stopped.
  void Wait(int Ms);
  void WakeWaits();
  void Notify(unsigned Msg, intptr_t WParam);
  void TakeLinkOver();
  // Reads the device's table: up to 15 (input, output) pairs; false without a full image.
  bool ReadDeviceTable(TTablePoint* Entries, int& Count, uint8_t* Image = nullptr);
  // Rebuilds the points from entries and makes the image, the device's own; caller holds
  // TableMutex.
  void RebuildTable(const TTablePoint* Entries, int Count);
  // Whether Table's points may go to the device as they are; otherwise they are only the empty
  // or a former transmitter's image. Caller holds TableMutex.
  bool TableIsSendable() const;
  // The 15 pairs of an image the device now holds become the live points; caller holds
  // TableMutex.
  void TakeLivePoints(const uint8_t* Image);
  // After a write whose answer was lost the device holds the old table or the new one: the
  // live points follow the table it reports, when it can be read.
  void FollowDeviceTable();

  TSLIPWork* Link;
  TWindowSink* Wnd;
  const uint8_t Address = kDeviceAddress;
  const uint8_t Header2 = 0;
  const uint8_t Header3 = 0;

  std::atomic<bool> ConnectingFlag{false};
  std::atomic<bool> ConnectedFlag{false};
  std::atomic<bool> TableValidFlag{false};
  uint8_t FailCount = 0;  // worker only; wraps from 255 to 0

  std::recursive_mutex TableMutex;  // guards Table, LivePoints, TableChanges, TableValid changes
  // Counts tables written or loaded and stops, so that a fetch notices a newer table (or a
  // stopped object) before it replaces Table with what it read.
  uint64_t TableChanges = 0;
  // The pairs of the table the device holds, which the live current follows. Table is what
  // the window builds; a build that never reaches the device does not change this.
  std::vector<TTablePoint> LivePoints;
  std::mutex JobMutex;   // guards the check of Connecting and the job change that follows it
  std::mutex WaitMutex;  // pairs with WaitWake for the pacing waits
  std::condition_variable WaitWake;
};

}  // namespace qvcal::qv2_1
