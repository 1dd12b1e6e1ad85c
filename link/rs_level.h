// One serial port and its reader thread.
//
// The reader thread lives as long as the object and hands every chunk of received bytes
// (1..4096 bytes, in order) to OnData; (IsError = true, nullptr, 0) reports a read that
// produced nothing or a port found closed or gone. The object is opened and closed many
// times, on different ports, during its life. The platform part is chosen per file by CMake:
// rs_level_posix.cpp (termios, poll, a wake-up descriptor) or rs_level_win32.cpp.
//
// Rules every backend keeps, and the link engine relies on:
// - A port found gone (hang-up, unplug) is closed by the reader, IsOpen() turns false, and
//   only then OnData(true, nullptr, 0) reports it, so a waiting request can end at once.
// - Once Close() has returned, no OnData call with data of the closed port starts, and none
//   is still running (unless Close was called from inside OnData, on the reader thread).
//   Hence OnData must not wait for a thread that may be calling Close, and nobody calls
//   Close while holding a lock that OnData takes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvcal {

// Why the last Open failed, in the terms an operator can act on.
enum class TOpenFailure : int {
  None,       // the last Open succeeded (or none was tried)
  NoAccess,   // the user may not open the port (POSIX: EACCES, not in the port's group)
  InUse,      // another program holds the port (Windows: access denied; POSIX: EBUSY)
  Missing,    // no such port
  NotSerial,  // it opens (or exists) but is no serial port: a file, a folder, a FIFO, /dev/null
  Other,      // anything else: settings refused, ...
};

class TRSLevel {
 public:
  using TDataHandler = std::function<void(bool IsError, const uint8_t* Data, uint32_t Count)>;
  using TPortList = std::vector<std::string>;

  static constexpr int kReadChunk = 4096;
  // A write that makes no progress for this long has stalled.
  static constexpr int kWriteStallMs = 1000;
  // The longest a whole write of Count bytes at BaudRate may take: twice its time on the wire
  // (10 bits a byte), rounded up to whole milliseconds per byte as the Windows driver counts
  // them, plus kWriteStallMs.
  static int WriteDeadlineMs(int Count, int BaudRate);

  // Starts the reader thread at once; the port stays closed.
  explicit TRSLevel(TDataHandler OnData);
  ~TRSLevel();  // Close, then end the reader thread and wait for it
  TRSLevel(const TRSLevel&) = delete;
  TRSLevel& operator=(const TRSLevel&) = delete;

  // Exclusive open, raw 8N1 at BaudRate. False leaves nothing open behind. Exclusive also
  // between our own programs run as an administrator, whom the system's exclusive open does
  // not stop: on POSIX the port carries an advisory lock (flock) while it is open.
  bool Open(const std::string& Path, int BaudRate);
  // Another program holds the port now (its exclusive open or its lock). Opens nothing that
  // stays open.
  static bool PortInUse(const std::string& Path);
  // Any thread: clears IsOpen first, wakes a waiting reader, closes the port.
  void Close();
  // Returns the number of bytes written; with Wait, once they have gone out.
  // A failed write closes the port, and so does a stalled one: a line that takes no byte for
  // kWriteStallMs, or that has not taken them all by WriteDeadlineMs(Count), has gone as
  // surely as an unplugged one (a transmitter that stopped reading, flow control held off by
  // the other side, a driver that hangs), and the caller must not wait on it without end.
  uint32_t Write(const uint8_t* Data, int Count, bool Wait);
  bool IsOpen() const { return Opened.load(std::memory_order_acquire); }
  // Why the latest Open on this object failed; None after a successful one.
  TOpenFailure LastOpenFailure() const { return OpenFailure.load(std::memory_order_acquire); }
  // Asks the reader thread to end (the destructor waits for it).
  void Terminate();

  // The machine's serial ports, as device paths. First source: the ports the system
  // knows (the registry on Windows); 0 entries when none.
  int ListPortsFromRegistry(TPortList* List);
  // Fallback source (the DOS device names on Windows); -1 when none qualifies.
  int ListPortsFromDosDevices(TPortList* List);

  // Platform path of a port name: "\\.\" + name on Windows; on POSIX "/dev/" + name unless
  // the name already starts with "/".
  static std::string PortPathFromName(const std::string& Name);
  // The reverse, for captions: "\\.\COM3" gives "COM3"; "/dev/ttyUSB0" gives "ttyUSB0";
  // another absolute path gives its last component.
  static std::string PortNameFromPath(const std::string& Path);

 private:
  struct Impl;
  std::unique_ptr<Impl> P;
  std::atomic<bool> Opened{false};
  std::atomic<TOpenFailure> OpenFailure{TOpenFailure::None};
};

}  // namespace qvcal
