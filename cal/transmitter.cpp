/*
 * Adapts the two device objects to TTransmitter. TFirstFamily and TSecondFamily each hold a
 * reference to their device and forward calls, and TransmitterOf picks which one to build. A
 * command a family lacks returns false with Refused through Lacks. The first family's yes-or-no
 * device commands report None or NoReply through Answered. A write pauses the poll job through a
 * guard for its whole span, and the second family also holds the table lock while it rebuilds and
 * sends its table.
 */
#include "cal/transmitter.h"

#include <algorithm>
#include <array>

#include "base/pause_guard.h"
#include "qv2/qv2_dev.h"
#include "qv2_1/qv2_1_dev.h"

namespace qvcal::cal {

namespace {

// Used both for commands the family lacks and for images its table cannot hold.
bool Lacks(TFailure* Why) {
  Report(Why, TFailure::Refused);
  return false;
}

// A failed device command is always reported as NoReply, never as Refused.
bool Answered(bool Done, TFailure* Why) {
  Report(Why, Done ? TFailure::None : TFailure::NoReply);
  return Done;
}

class TFirstFamily final : public TTransmitter {
 public:
  explicit TFirstFamily(qv2::QV2Dev& Device) : Dev(Device) {}

  int Family() const override { return 1; }
  size_t ImageSize() const override { return qv2::kTableImageSize; }

  TIdentity ReadIdentity() override {
    TIdentity id;
    id.Ident = Dev.ReadIdent();
    // "Error" is the text the device object gives when the transmitter did not answer.
    id.Answered = id.Ident != "Error";
    return id;
  }

  int ReadInputCode() override { return Dev.ReadInputCode(); }
  void Pause() override { Dev.Pause(); }
  void Resume() override { Dev.Resume(); }

  bool ReadTable(std::vector<uint8_t>& Image) override {
    qv2::TTableImage image{};
    if (!Dev.ReadTable(image)) return false;
    Image.assign(image.begin(), image.end());
    return true;
  }

  std::optional<bool> ReadTableActive() override {
    // The identification's reply carries the flag; IsTableActive reads no answer as false.
    std::array<uint8_t, qv2::kShortReplyCapacity> reply{};
    // len goes in as the buffer's capacity and comes back as the reply's length.
    int len = qv2::kShortReplyCapacity;
    if (!Dev.Exchange(qv2::kCmdIdent, nullptr, 0, reply.data(), len, qv2::kCommandTimeoutMs)) {
      return std::nullopt;
    }
    // The flag is the second-to-last byte: with len 6, reply[4] == 0xAA means active. A reply
    // shorter than two bytes counts as inactive, not as unanswered.
    return len >= 2 && reply[len - 2] == 0xAA;
  }

  bool WriteImage(const std::vector<uint8_t>& Image, const TProgressEvent& OnProgress,
                  TFailure* Why) override {
    if (Image.size() != ImageSize()) return Lacks(Why);
    // The guard keeps the poll job held back until the method returns, on every path.
    TPauseGuard<qv2::QV2Dev> pause(Dev);
    std::copy(Image.begin(), Image.end(), Dev.Table.Image.begin());
    const bool written = Dev.WriteTable(OnProgress, Why);
    // The device's table buffer is cleared after the write, whether or not the write succeeded.
    Dev.Table.Clear();
    return written;
  }

  // The first family has every command except CorrectZero; the second has only CorrectZero.
  bool Has(TCommand Command) const override { return Command != TCommand::CorrectZero; }
  bool SetZero(TFailure* Why) override { return Answered(Dev.SetZero(), Why); }
  bool ResetZero(TFailure* Why) override { return Answered(Dev.ResetZero(), Why); }
  bool EraseTable(TFailure* Why) override { return Answered(Dev.EraseTable(), Why); }
  bool CorrectZero(int32_t, const TProgressEvent&, TFailure* Why) override { return Lacks(Why); }

 private:
  qv2::QV2Dev& Dev;
};

class TSecondFamily final : public TTransmitter {
 public:
  explicit TSecondFamily(qv2_1::QV2_1Dev& Device) : Dev(Device) {}

  int Family() const override { return 2; }
  size_t ImageSize() const override { return qv2_1::kTableImageBytes; }

  TIdentity ReadIdentity() override {
    TIdentity id;
    id.Mode = Dev.ReadModeName();
    id.Answered = !id.Mode.empty();
    return id;
  }

  int ReadInputCode() override { return Dev.ReadInputCode(); }
  void Pause() override { Dev.Pause(); }
  void Resume() override { Dev.Resume(); }

  bool ReadTable(std::vector<uint8_t>& Image) override {
    qv2_1::TTableImage image{};
    if (!Dev.ReadDeviceImage(image)) return false;
    Image.assign(image.begin(), image.end());
    return true;
  }

  // The second family never returns an empty answer here.
  std::optional<bool> ReadTableActive() override { return true; }

  bool WriteImage(const std::vector<uint8_t>& Image, const TProgressEvent& OnProgress,
                  TFailure* Why) override {
    if (Image.size() != ImageSize()) return Lacks(Why);
    TPauseGuard<qv2_1::QV2_1Dev> pause(Dev);
    // The poll job converts codes with the table: it waits while the table is rebuilt and
    // written.
    auto tableLock = Dev.LockTable();
    // The device object sends what its table builds from the image's pairs; an image that
    // this does not give back byte for byte (a damaged one, or one with words out of place)
    // is not sent in its place.
    for (int w = 0; w < qv2_1::kTableImageWords; ++w) {
      // Words are assembled little-endian from byte pairs. The size check above is what keeps this
      // loop inside Image.
      Dev.Table.Image[w] = static_cast<uint16_t>(Image[2 * w] | Image[2 * w + 1] << 8);
    }
    // This order is needed: mark the source as a file, reset, derive the points from the words,
    // then rebuild the table that ImageBytes returns.
    Dev.Table.ImageSource = qv2_1::TImageSource::File;
    Dev.Table.Reset();
    Dev.Table.LoadDataToPoints();
    Dev.Table.MakeTable();
    const auto built = Dev.Table.ImageBytes();
    // A mismatch is refused before anything reaches the transmitter.
    if (!std::equal(built.begin(), built.end(), Image.begin(), Image.end())) return Lacks(Why);
    return Dev.WriteTable(OnProgress, Why);
  }

  bool Has(TCommand Command) const override { return Command == TCommand::CorrectZero; }
  bool SetZero(TFailure* Why) override { return Lacks(Why); }
  bool ResetZero(TFailure* Why) override { return Lacks(Why); }
  bool EraseTable(TFailure* Why) override { return Lacks(Why); }
  bool CorrectZero(int32_t ZeroCode, const TProgressEvent& OnProgress, TFailure* Why) override {
    // The zero code is stored on the device object, and CorrectZero reads it from there.
    Dev.ZeroInputCode = ZeroCode;
    return Dev.CorrectZero(OnProgress, Why);
  }

 private:
  qv2_1::QV2_1Dev& Dev;
};

}  // namespace

std::unique_ptr<TTransmitter> TransmitterOf(qv2::QV2Dev* Dev2, qv2_1::QV2_1Dev* Dev2_1) {
  // The first family wins when both devices are given.
  if (Dev2) return std::make_unique<TFirstFamily>(*Dev2);
  if (Dev2_1) return std::make_unique<TSecondFamily>(*Dev2_1);
  return nullptr;
}

}  // namespace qvcal::cal
