#include "qv2_1/qv2_1_dev.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/qv2_1/qv2_1_device_fixture.h"

namespace qvcal::qv2_1 {
namespace {

using sim::TFault;

std::vector<uint8_t> Bytes64(const std::array<uint8_t, 64>& A) {
  return {A.begin(), A.end()};
}

struct TProgressLog {
  std::vector<int> Steps;
  TProgressEvent Event() {
    return [this](int Step) { Steps.push_back(Step); };
  }
};

const std::vector<int> kFullProgress = {3, 6, 9, 12, 15};
constexpr uint8_t kPollCommand = 48;  // the input-code read of every poll pass

// A "QV2.3" file of Image in the temporary folder, named after the test.
std::string WriteTableFile(const std::string& Name, const sim::TTable2Image& Image) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("qvcal-qv2_1-dev-" + std::string(info->name()) +
                                                "-" + std::to_string(::getpid()) + "-" + Name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write("QV2.3", 5);
  out.write(reinterpret_cast<const char*>(Image.data()),
            static_cast<std::streamsize>(Image.size()));
  return path.string();
}

TEST_F(QV2_1DeviceTest, UnlocksChecksTheModeAndLoadsTheDeviceTable) {
  Connect();
  EXPECT_TRUE(Sim->Unlocked());
  EXPECT_GE(Sim->RequestCount(8), 1u);
  EXPECT_GE(Sim->RequestCount(19), 2u);
  EXPECT_GE(Sim->RequestCount(7), 2u);  // the mode check asks twice
  EXPECT_EQ(Link.FramingMode.load(), 2);
  EXPECT_TRUE(Dev->TableValid());
  {
    auto lock = Dev->LockTable();
    ASSERT_EQ(Dev->Table.Points.size(), 15u);  // the device's filler pairs included
    EXPECT_EQ(Dev->Table.Points[0].InputCode, 1000);
    EXPECT_EQ(Dev->Table.Points[1].OutputCode, 26010);
    EXPECT_EQ(Bytes64(Dev->Table.ImageBytes()), Bytes64(Sim->Table2Image()));
  }
  EXPECT_EQ(Dev->ReadModeName(), "Калибровка");
  EXPECT_EQ(Dev->ReadInputCode(), 1000);
}

TEST_F(QV2_1DeviceTest, PolledCodesAreShownAsTheTablesCurrent) {
  Connect();
  EXPECT_TRUE(WaitForCurrent(4000));
  Sim->SetLoad(kLoad12mA);
  EXPECT_TRUE(WaitForCurrent(12000, Sink.Size()));
  Sim->SetLoad(10.0);  // input code 20000
  EXPECT_TRUE(WaitForCurrent(20000, Sink.Size()));
}

TEST_F(QV2_1DeviceTest, ADeviceInAnotherModeNeverConnects) {
  sim::TSimConfig config;
  config.ModeCode = 129;  // "Программирование"
  StartDevice(config);
  // Several whole connect attempts, each with its handshake and both mode queries.
  ASSERT_TRUE(Sim->WaitFor([&] { return Sim->RequestCount(7) >= 6; }, std::chrono::seconds(10)));
  EXPECT_TRUE(Sim->Unlocked());
  EXPECT_EQ(Sink.Count(WM_CONNECTED), 0u);
  EXPECT_FALSE(Dev->Connected());
  EXPECT_TRUE(Dev->Connecting());
  EXPECT_EQ(Dev->ReadModeName(), "Программирование");
  EXPECT_FALSE(Dev->Unlock());
}

TEST_F(QV2_1DeviceTest, AStatusWithoutTheReadyBitSendsNoAccessExchange) {
  sim::TSimConfig config;
  config.StatusReady = false;
  StartDevice(config);
  ASSERT_TRUE(Sim->WaitFor([&] { return Sim->RequestCount(8) >= 3; }, std::chrono::seconds(10)));
  EXPECT_EQ(Sim->RequestCount(19), 0u);
  EXPECT_EQ(Sim->RequestCount(7), 0u);
  EXPECT_EQ(Sink.Count(WM_CONNECTED), 0u);
}

TEST_F(QV2_1DeviceTest, WithoutAValidTableEveryReadShowsZero) {
  sim::TSimConfig config;
  config.Load = kLoad12mA;
  // The connect job's table read goes unanswered.
  StartDevice(config, [&] { Sim->SetFault(TFault::NoAnswer, true, kCmdReadTable, 1); });
  ASSERT_TRUE(Sink.WaitForCount(WM_CURRENT_VALUE, 3));
  EXPECT_FALSE(Dev->TableValid());
  for (const auto& m : Sink.Since()) {
    if (m.Msg == WM_CURRENT_VALUE) {
      EXPECT_EQ(m.WParam, 0);
    }
  }

  // A refused write leaves the table invalid; an accepted one makes the current follow it.
  {
    auto lock = Dev->LockTable();
    Dev->Table.Reset();
    Dev->Table.AddPoint(1000, 4.0);
    Dev->Table.AddPoint(20000, 20.0);
    Dev->Table.MakeTable();
  }
  Sim->SetFault(TFault::RefuseTable, true, sim::kAnyCommand, 1);
  EXPECT_FALSE(Dev->WriteTable(nullptr));
  EXPECT_FALSE(Dev->TableValid());
  EXPECT_TRUE(Dev->WriteTable(nullptr));
  EXPECT_TRUE(Dev->TableValid());
  EXPECT_TRUE(WaitForCurrent(12000, Sink.Size()));
}

TEST_F(QV2_1DeviceTest, LinkLostFromTheSixthConsecutiveFailedReadOn) {
  Connect();
  struct Case {
    int Failures;
    size_t LinkLost;
  };
  for (const Case c : {Case{5, 0}, Case{6, 1}, Case{8, 3}}) {
    const size_t mark = NextPollMark();
    Sim->SetFault(TFault::NoAnswer, true, 48, c.Failures);
    ASSERT_TRUE(
        Sim->WaitFor([&] { return !Sim->FaultOn(TFault::NoAnswer); }, std::chrono::seconds(10)));
    // A successful read after the failures ends the run of messages.
    ASSERT_TRUE(Sink.WaitForCount(WM_CURRENT_VALUE, 1, Sink.Size()));
    EXPECT_EQ(Sink.Count(WM_LINK_LOST, mark), c.LinkLost) << c.Failures << " failures";
  }
}

TEST_F(QV2_1DeviceTest, AGonePortEndsInLinkLost) {
  Connect();
  const size_t mark = Sink.Size();
  Sim->Disconnect();
  EXPECT_TRUE(Sink.WaitForCount(WM_LINK_LOST, 3, mark));
  TProgressLog progress;
  TFailure why = TFailure::None;
  EXPECT_FALSE(Dev->WriteTable(progress.Event(), &why));
  EXPECT_EQ(why, TFailure::NoReply);
  EXPECT_TRUE(progress.Steps.empty());
}

TEST_F(QV2_1DeviceTest, WriteTableWhileTheWindowHoldsTheTable) {
  Connect();
  Sim->SetLoad(kLoad12mA);
  TProgressLog progress;
  {
    // As the window's download does: the whole rebuild and the write under the table lock,
    // while the poll job keeps running.
    auto lock = Dev->LockTable();
    Dev->Pause();
    Dev->Table.Reset();
    Dev->Table.AddPoint(500, 4.0);
    Dev->Table.AddPoint(10500, 20.0);
    ASSERT_TRUE(Dev->Table.MakeTable());
    EXPECT_TRUE(Dev->WriteTable(progress.Event()));
    // The write took and gave back a pause of its own; the window's still holds the poll job.
    const uint64_t polls = Sim->RequestCount(kPollCommand);
    EXPECT_FALSE(Sim->WaitFor([&] { return Sim->RequestCount(kPollCommand) > polls; },
                              std::chrono::milliseconds(300)));
    Dev->Resume();
  }
  EXPECT_EQ(progress.Steps, kFullProgress);
  EXPECT_TRUE(Dev->TableValid());
  EXPECT_EQ(Bytes64(Sim->Table2Image()), Bytes64(Dev->Table.ImageBytes()));
  EXPECT_TRUE(WaitForCurrent(20000, Sink.Size()));
}

TEST_F(QV2_1DeviceTest, ARefusedWriteChangesNothing) {
  Connect();
  const auto deviceBefore = Sim->Table2Image();
  {
    auto lock = Dev->LockTable();
    Dev->Table.Reset();
    Dev->Table.AddPoint(2000, 4.0);
    Dev->Table.MakeTable();
  }
  Sim->SetFault(TFault::RefuseTable, true);
  TProgressLog progress;
  TFailure why = TFailure::None;
  EXPECT_FALSE(Dev->WriteTable(progress.Event(), &why));
  EXPECT_EQ(why, TFailure::Refused);
  EXPECT_TRUE(progress.Steps.empty());
  EXPECT_TRUE(Dev->TableValid());
  EXPECT_EQ(Sim->Table2Image(), deviceBefore);
  EXPECT_GE(Sim->RequestCount(96), 1u);
}

TEST_F(QV2_1DeviceTest, ADownloadThatNeverReachesTheDeviceKeepsTheLiveCurrent) {
  sim::TSimConfig config;
  config.Load = kLoad12mA;
  Connect(config);
  ASSERT_TRUE(WaitForCurrent(12000));
  {
    // A row with a current out of range stops the download halfway through the rebuild.
    auto lock = Dev->LockTable();
    Dev->Table.Reset();
    Dev->Table.AddPoint(500, 4.0);
    EXPECT_THROW(Dev->Table.AddPoint(9000, 50.0), std::range_error);
  }
  size_t mark = NextPollMark();
  // A whole new table that the device refuses.
  Sim->SetFault(TFault::RefuseTable, true);
  {
    auto lock = Dev->LockTable();
    Dev->Table.Reset();
    Dev->Table.AddPoint(500, 4.0);
    Dev->Table.AddPoint(10500, 20.0);
    Dev->Table.MakeTable();
    EXPECT_FALSE(Dev->WriteTable(nullptr));
  }
  ASSERT_TRUE(Sink.WaitForCount(WM_CURRENT_VALUE, 3, Sink.Size()));
  for (const auto& m : Sink.Since(mark)) {
    if (m.Msg == WM_CURRENT_VALUE) {
      EXPECT_EQ(m.WParam, 12000);
    }
  }
  EXPECT_EQ(Sim->Table2Image(), sim::DefaultTable2Image());
}

// The window's download with no row ticked: the points of the image the object holds go back
// to the device, with the table lock held from Reset until the write has returned.
bool DownloadWithoutRows(QV2_1Dev& Dev) {
  auto lock = Dev.LockTable();
  Dev.Pause();
  Dev.Table.Reset();
  Dev.Table.LoadDataToPoints();
  Dev.Table.MakeTable();
  const bool written = Dev.WriteTable(nullptr);
  Dev.Resume();
  return written;
}

TEST_F(QV2_1DeviceTest, WritingTheTableBackNeedsATableReadFromThisTransmitter) {
  // The connect job's table read goes unanswered: the object holds only the empty image.
  StartDevice({}, [&] { Sim->SetFault(TFault::NoAnswer, true, kCmdReadTable); });
  ASSERT_TRUE(Sink.WaitForCount(WM_CURRENT_VALUE, 2));
  ASSERT_FALSE(Dev->TableValid());
  const auto own = Sim->Table2Image();
  EXPECT_FALSE(DownloadWithoutRows(*Dev));
  EXPECT_EQ(Sim->RequestCount(96), 0u);
  EXPECT_EQ(Sim->Table2Image(), own);
  EXPECT_FALSE(Dev->TableValid());

  // Once the table can be read, it is read again first and written back as it was.
  Sim->SetFault(TFault::NoAnswer, false);
  EXPECT_TRUE(DownloadWithoutRows(*Dev));
  EXPECT_EQ(Sim->RequestCount(96), 1u);
  EXPECT_EQ(Sim->Table2Image(), own);
  EXPECT_TRUE(Dev->TableValid());

  // After a Stop the table read before belongs to a former transmitter: another one comes up
  // whose table cannot be read, and the former table is not written into it.
  const size_t mark = Sink.Size();
  Dev->Stop();
  const auto other = sim::MakeTable2Image({{3000, 0}, {30000, 26010}});
  Sim->SetTable2Image(other);
  Sim->SetFault(TFault::NoAnswer, true, kCmdReadTable);
  Dev->StartConnect();
  ASSERT_TRUE(Sink.WaitForCount(WM_CURRENT_VALUE, 2, mark));
  EXPECT_FALSE(DownloadWithoutRows(*Dev));
  EXPECT_EQ(Sim->RequestCount(96), 1u);
  EXPECT_EQ(Sim->Table2Image(), other);
}

TEST_F(QV2_1DeviceTest, ALoadedFileIsWrittenAsItIsWithoutATableRead) {
  StartDevice({}, [&] { Sim->SetFault(TFault::NoAnswer, true, kCmdReadTable); });
  ASSERT_TRUE(Sink.WaitForCount(WM_CURRENT_VALUE, 2));
  const auto file = sim::MakeTable2Image({{2000, 0}, {22000, 26010}});
  const std::string path = WriteTableFile("load.trr", file);
  ASSERT_TRUE(Dev->LoadTableFile(path));
  std::filesystem::remove(path);
  EXPECT_TRUE(DownloadWithoutRows(*Dev));
  EXPECT_EQ(Sim->Table2Image(), file);
}

TEST_F(QV2_1DeviceTest, StopDuringTheConnectTimeTableReadLeavesNoTable) {
  // The table reply comes late, so that the Stop falls inside the connect job's read.
  StartDevice({}, [&] { Sim->SetReplyDelay(150, kCmdReadTable); });
  ASSERT_TRUE(Sim->WaitFor([&] { return Sim->RequestCount(kCmdReadTable) >= 1; },
                           std::chrono::seconds(10)));
  Dev->Stop();
  // The next job runs only once the connect pass under way has ended.
  std::atomic<int> passes{0};
  Link.SetJob([&] { ++passes; });
  ASSERT_TRUE(test::WaitFor([&] { return passes.load() >= 2; }));
  Link.DetachJob();
  EXPECT_FALSE(Dev->TableValid());
  EXPECT_FALSE(Dev->Connected());
}

class QV2_1ConnectRaceTest : public QV2_1DeviceTest {
 protected:
  // While the connect job's table read is under way (its reply comes late), Change gives the
  // object a newer table, as the window may on WM_CONNECTED; the read must not replace it.
  void ExpectNewerTableKept(const std::function<void()>& Change, const sim::TTable2Image& Newer) {
    ASSERT_TRUE(Sim->WaitFor([&] { return Sim->RequestCount(kCmdReadTable) >= 1; },
                             std::chrono::seconds(10)));
    Change();
    ASSERT_TRUE(test::WaitFor([&] { return Dev->Connected(); }));
    auto lock = Dev->LockTable();
    const auto image = Dev->Table.ImageBytes();
    // The 15 pairs; a loaded file's words 30 and 31 are made anew before a write.
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 60, Newer.begin()));
  }
};

TEST_F(QV2_1ConnectRaceTest, ATableWrittenDuringTheConnectTimeReadIsKept) {
  sim::TSimConfig config;
  config.Load = kLoad12mA;  // input code 10500
  StartDevice(config, [&] { Sim->SetReplyDelay(150, kCmdReadTable); });
  ExpectNewerTableKept(
      [&] {
        auto lock = Dev->LockTable();
        Dev->Table.Reset();
        Dev->Table.AddPoint(500, 4.0);
        Dev->Table.AddPoint(10500, 20.0);
        Dev->Table.MakeTable();
        EXPECT_TRUE(Dev->WriteTable(nullptr));
      },
      sim::MakeTable2Image({{500, 0}, {10500, 26010}}));
  // The live current follows the table written, not the older one read before it.
  EXPECT_TRUE(WaitForCurrent(20000, Sink.Size()));
}

TEST_F(QV2_1ConnectRaceTest, ATableLoadedDuringTheConnectTimeReadIsKept) {
  const auto file = sim::MakeTable2Image({{2000, 0}, {22000, 26010}});
  const std::string path = WriteTableFile("newer.trr", file);
  StartDevice({}, [&] { Sim->SetReplyDelay(150, kCmdReadTable); });
  ExpectNewerTableKept([&] { EXPECT_TRUE(Dev->LoadTableFile(path)); }, file);
  std::filesystem::remove(path);
}

TEST_F(QV2_1DeviceTest, CorrectZeroMovesEveryPointWithThe4mAPoint) {
  Connect();
  Sim->SetLoad(kLoad12mA);
  for (int32_t zero : {1500, -100, 70000, 1000}) {
    const uint16_t z = static_cast<uint16_t>(zero);
    Dev->ZeroInputCode = zero;
    TProgressLog progress;
    ASSERT_TRUE(Dev->CorrectZero(progress.Event())) << zero;
    EXPECT_EQ(progress.Steps, kFullProgress);
    EXPECT_EQ(Sim->Table2Image(),
              sim::MakeTable2Image({{z, 0}, {static_cast<uint16_t>(z + 19000), 26010}}))
        << zero;
    EXPECT_TRUE(Dev->TableValid());
    std::vector<TTablePoint> points;
    {
      auto lock = Dev->LockTable();
      points = Dev->Table.Points;
    }
    ASSERT_EQ(points.size(), 15u);
    EXPECT_EQ(points[0].InputCode, z);
    EXPECT_EQ(points[2].InputCode, kFillerCode);  // filler pairs are not moved
    EXPECT_TRUE(WaitForCurrent(CodeToMicroamps(points, 10500), Sink.Size())) << zero;
  }
}

TEST_F(QV2_1DeviceTest, CorrectZeroWithoutA4mAPointWritesNothing) {
  Connect();
  const auto image = sim::MakeTable2Image({{1000, 100}, {20000, 26010}});
  Sim->SetTable2Image(image);
  const auto before = Dev->Table.Image;
  Dev->ZeroInputCode = 1500;
  TProgressLog progress;
  EXPECT_FALSE(Dev->CorrectZero(progress.Event()));
  EXPECT_EQ(Sim->RequestCount(96), 0u);
  EXPECT_TRUE(progress.Steps.empty());
  EXPECT_EQ(Dev->Table.Image, before);
  EXPECT_EQ(Sim->Table2Image(), image);
}

TEST_F(QV2_1DeviceTest, ARefusedZeroCorrectionKeepsTheTableTheDeviceHolds) {
  sim::TSimConfig config;
  config.Load = kLoad12mA;
  Connect(config);
  ASSERT_TRUE(WaitForCurrent(12000));
  std::vector<TTablePoint> points;
  std::array<uint16_t, kTableImageWords> image;
  {
    auto lock = Dev->LockTable();
    points = Dev->Table.Points;
    image = Dev->Table.Image;
  }
  Sim->SetFault(TFault::RefuseTable, true);
  Dev->ZeroInputCode = 1500;
  EXPECT_FALSE(Dev->CorrectZero(nullptr));
  EXPECT_TRUE(Dev->TableValid());
  {
    auto lock = Dev->LockTable();
    ASSERT_EQ(Dev->Table.Points.size(), points.size());
    for (size_t k = 0; k < points.size(); ++k) {
      EXPECT_EQ(Dev->Table.Points[k].InputCode, points[k].InputCode);
      EXPECT_EQ(Dev->Table.Points[k].OutputCode, points[k].OutputCode);
    }
    EXPECT_EQ(Dev->Table.Image, image);
  }
  EXPECT_EQ(Sim->Table2Image(), sim::DefaultTable2Image());
  const size_t mark = NextPollMark();
  ASSERT_TRUE(Sink.WaitForCount(WM_CURRENT_VALUE, 3, mark));
  for (const auto& m : Sink.Since(mark)) {
    if (m.Msg == WM_CURRENT_VALUE) {
      EXPECT_EQ(m.WParam, 12000);
    }
  }
}

// A transmitter that takes the moved table but whose answer is lost: the correction fails, and
// the current shown follows the table the transmitter now holds, not the one before.
TEST_F(QV2_1DeviceTest, AZeroCorrectionWhoseAnswerIsLostShowsTheTableTheDeviceHolds) {
  sim::TSimConfig config;
  config.Load = kLoad12mA;
  Connect(config);
  ASSERT_TRUE(WaitForCurrent(12000));
  Sim->SetFault(TFault::NoAnswer, true, 96);
  Dev->ZeroInputCode = 1500;
  TFailure why = TFailure::None;
  EXPECT_FALSE(Dev->CorrectZero(nullptr, &why));
  EXPECT_EQ(why, TFailure::NoReply);
  EXPECT_EQ(Sim->Table2Image(), sim::MakeTable2Image({{1500, 0}, {20500, 26010}}));
  std::vector<TTablePoint> held{{1500, 0}, {20500, 26010}};
  held.resize(kMaxTablePoints, TTablePoint{kFillerCode, kFillerCode});
  const int32_t shown = CodeToMicroamps(held, 10500);
  EXPECT_NE(shown, 12000);
  EXPECT_TRUE(WaitForCurrent(shown, NextPollMark()));
}

TEST_F(QV2_1DeviceTest, StopHandsTheLinkBackAndStartConnectTakesItAgain) {
  Connect();
  const size_t before8 = Sim->RequestCount(8);
  Dev->StartConnect();  // while polling: nothing happens
  NextPollMark();
  EXPECT_EQ(Sim->RequestCount(8), before8);

  const size_t mark = Sink.Size();
  Dev->Stop();
  EXPECT_EQ(Sink.Count(WM_DISCONNECTED, mark), 1u);
  EXPECT_EQ(Link.FramingMode.load(), 255);
  EXPECT_FALSE(Dev->Connected());
  EXPECT_FALSE(Dev->Connecting());
  EXPECT_FALSE(Dev->TableValid());
  const uint64_t reads = Sim->RequestCount(48);
  EXPECT_EQ(Dev->ReadInputCode(), -1);  // nothing goes out once stopped
  EXPECT_EQ(Sim->RequestCount(48), reads);

  Dev->StartConnect();
  ASSERT_TRUE(Sink.WaitForCount(WM_CONNECTED, 1, mark));
  ASSERT_TRUE(test::WaitFor([&] { return Dev->Connected(); }));
  EXPECT_EQ(Link.FramingMode.load(), 2);
  EXPECT_TRUE(WaitForCurrent(4000, Sink.Size()));
}

TEST_F(QV2_1DeviceTest, AStoppedConnectJobLeavesAJobSetMeanwhileAlone) {
  sim::TSimConfig config;
  config.ModeCode = 129;  // keeps the connect job running pass after pass
  StartDevice(config);
  // Catch a pass inside its mode query, which the device answers late: that pass is still
  // under way when the link gets its next job.
  Sim->SetReplyDelay(60, 7);
  const uint64_t asked = Sim->RequestCount(7);
  ASSERT_TRUE(Sim->WaitFor([&] { return Sim->RequestCount(7) > asked; }, std::chrono::seconds(10)));
  Dev->Stop();
  std::atomic<int> passes{0};
  Link.SetJob([&] { ++passes; });  // as discovery does when it starts again
  EXPECT_TRUE(test::WaitFor([&] { return passes.load() >= 20; }));
  Link.DetachJob();
}

TEST_F(QV2_1DeviceTest, DestructionDetachesTheJobWithoutAMessage) {
  Connect();
  NextPollMark();
  const size_t mark = Sink.Size();
  Dev.reset();
  EXPECT_EQ(Sink.Count(WM_DISCONNECTED, mark), 0u);
  const size_t after = Sink.Size();
  // The link stays usable for its owner.
  std::atomic<int> passes{0};
  Link.SetJob([&] { ++passes; });
  EXPECT_TRUE(test::WaitFor([&] { return passes.load() >= 5; }));
  Link.DetachJob();
  EXPECT_EQ(Sink.Size(), after);
}

// A transmitter whose table reply breaks off after 8 of its 15 pairs: played on a bare
// pseudo-terminal, since a well-behaved simulator never sends one.
TEST(QV2_1ShortTableReply, IsNoTableToConvertWithOrToMoveAndWriteBack) {
  test::TPty pty;
  std::atomic<int> tableWrites{0};
  test::TResponder device(pty, [&](const Bytes& Request) {
    Bytes body;
    switch (Request[4]) {
      case 8:
        body = {0, 0x04};
        break;
      case 19:
        body = {0, 1, 2, 3, 4};  // any response is taken
        break;
      case 7:
        body = {0, 131};
        break;
      case 48:
        body = {0, 0x04, 0x29};  // 10500
        break;
      case kCmdReadTable: {
        const auto image = sim::DefaultTable2Image();
        body = {0};
        body.insert(body.end(), image.begin(), image.begin() + 32);
        break;
      }
      default:
        ++tableWrites;
        body = {0};
        break;
    }
    return EncodeFrame(MakeAddressedPacket(0x05, 0x90, 0x00, body));
  });
  TSLIPWork link(nullptr, nullptr);
  link.Open(pty.SlavePath(), 115200);
  ASSERT_TRUE(link.Port().IsOpen());
  test::TRecordingSink sink;
  QV2_1Dev dev(&link, &sink);
  ASSERT_TRUE(sink.WaitForCount(WM_CURRENT_VALUE, 2));
  EXPECT_FALSE(dev.TableValid());
  for (const auto& m : sink.Since()) {
    if (m.Msg == WM_CURRENT_VALUE) {
      EXPECT_EQ(m.WParam, 0);
    }
  }
  dev.ZeroInputCode = 1500;
  EXPECT_FALSE(dev.CorrectZero(nullptr));
  EXPECT_EQ(tableWrites.load(), 0);
  EXPECT_FALSE(dev.TableValid());
}

TEST(QV2_1DevRequest, BuildRequestIsTheAddressedPacket) {
  TSLIPWork link(nullptr, nullptr);
  QV2_1Dev dev(&link, nullptr);
  uint8_t out[16];
  int len = sizeof out;
  ASSERT_TRUE(dev.BuildRequest(8, nullptr, 0, out, len));
  EXPECT_EQ(std::vector<uint8_t>(out, out + len),
            (std::vector<uint8_t>{0x12, 0x3F, 0x00, 0x00, 0x08, 0x91, 0xD1}));
  len = 7 + 9;
  const uint8_t data[10] = {};
  EXPECT_FALSE(dev.BuildRequest(96, data, 10, out, len));
  EXPECT_EQ(len, -1);
}

}  // namespace
}  // namespace qvcal::qv2_1
