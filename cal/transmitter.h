// One transmitter of either family, as the calibration core and both front ends talk to it.
//
// The two device objects (qv2::QV2Dev, qv2_1::QV2_1Dev) differ in their wire, their table and
// their zero commands; above them, code asks this interface and branches on the family only
// where the families really differ (the table's size and its check, which zero commands
// exist). The object does not own the device object it wraps: the connection does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/window_sink.h"
#include "link/failure.h"

namespace qvcal::qv2 {
class QV2Dev;
}
namespace qvcal::qv2_1 {
class QV2_1Dev;
}

namespace qvcal::cal {

// What a transmitter says it is.
struct TIdentity {
  std::string Ident;  // first family: the identification text ("Error": no answer)
  std::string Mode;   // second family: the mode's name (empty: no answer)
  bool Answered = false;
};

// The commands that only one family has.
enum class TCommand { SetZero, ResetZero, EraseTable, CorrectZero };

class TTransmitter {
 public:
  virtual ~TTransmitter() = default;

  virtual int Family() const = 0;  // 1 or 2
  // The size of the table image: 8192 bytes (first family) or 64 (second).
  virtual size_t ImageSize() const = 0;
  virtual TIdentity ReadIdentity() = 0;
  // Hold the poll job back for a sequence of commands (pairs nest); the write sequence holds
  // it itself, a front end around what it shows meanwhile.
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  // The raw input code (what a point captures), 0..65535, or -1 without an answer.
  virtual int ReadInputCode() = 0;

  // The transmitter's own table image; false when it sends none.
  virtual bool ReadTable(std::vector<uint8_t>& Image) = 0;
  // First family: whether the table is in use (an erased table is not); the second family's
  // table is always in use. Empty without an answer.
  virtual std::optional<bool> ReadTableActive() = 0;
  // Sends a whole image (ImageSize bytes) as it is. False with the reason in Why (may be
  // null): NoReply when the transmitter fell silent, Refused when it refused, or when the
  // image is not one that this family's table can hold as it is.
  virtual bool WriteImage(const std::vector<uint8_t>& Image, const TProgressEvent& OnProgress,
                          TFailure* Why) = 0;

  // The zero commands. The first family sets and resets its zero and erases its table; the
  // second corrects its table so that its 4 mA point lies at ZeroCode. A command the family
  // lacks returns false with Why = Refused.
  virtual bool Has(TCommand Command) const = 0;
  virtual bool SetZero(TFailure* Why) = 0;
  virtual bool ResetZero(TFailure* Why) = 0;
  virtual bool EraseTable(TFailure* Why) = 0;
  virtual bool CorrectZero(int32_t ZeroCode, const TProgressEvent& OnProgress, TFailure* Why) = 0;
};

// The interface over whichever device object is there (the first one given wins); null when
// both are null. The device object must outlive the result.
std::unique_ptr<TTransmitter> TransmitterOf(qv2::QV2Dev* Dev2, qv2_1::QV2_1Dev* Dev2_1);

}  // namespace qvcal::cal
