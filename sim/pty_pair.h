// The pseudo-terminal a simulated transmitter sits behind. The master side is the
// transmitter's end of the cable; the slave path is what the tool opens as its serial port.
#pragma once

#include <string>

namespace qvcal::sim {

class TPtyPair {
 public:
  TPtyPair() = default;
  ~TPtyPair() { Close(); }
  TPtyPair(const TPtyPair&) = delete;
  TPtyPair& operator=(const TPtyPair&) = delete;

  // A new pair: master non-blocking, the line in raw 8N1 mode. The slave stays open here as
  // well, so that the master reads no EIO and polls no hang-up whenever the tool closes its
  // side. False (nothing left open) on failure.
  bool Open();
  // Closing the master is an unplug: the tool's descriptor reports a hang-up from then on.
  void Close();
  bool IsOpen() const { return Master >= 0; }
  int MasterFd() const { return Master; }
  const std::string& SlavePath() const { return Path; }
  // Bytes written by the master that the tool has not read yet (they die with the master).
  int QueuedForTool() const;
  // Fills the line from the tool to the transmitter with filler bytes until it takes no more:
  // the tool's next write then waits, as on a line whose far end stopped reading. Returns the
  // bytes put in.
  int FillTowardsTransmitter();
  // Throws away what waits on the transmitter's side of the line (filler and tool bytes).
  void DiscardTowardsTransmitter();

 private:
  int Master = -1;
  int Slave = -1;
  std::string Path;
};

}  // namespace qvcal::sim
