// Every fault the simulator can switch on against every operation of both device families.
// Each cell connects a device object to a simulated transmitter holding a known table, switches
// one fault on (for the commands of the operation, a limited number of replies where the
// operation could recover), runs the operation and checks that it ends with a clear result:
//   - within a bound (a watchdog ends the program on a hang);
//   - a success only with the right outcome (a table written is the one on the transmitter, a
//     table read is the one it holds, a code or current read is the one it measures);
//   - a failure leaves the transmitter's table as it was, or, where the request itself got
//     through and only its answer was lost, exactly the table sent: never a third one;
// and that afterwards, with the fault gone and the cable plugged back in, the device connects
// again and reads the right input code.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/window_sink.h"
#include "link/frame_codec.h"
#include "link/slip_work.h"
#include "qv2/qv2_dev.h"
#include "qv2_1/qv2_1_dev.h"
#include "sim/simulator.h"
#include "tests/qv2_1/recording_sink.h"
#include "tests/support/pty.h"

namespace qvcal {
namespace {

using namespace std::chrono_literals;
using test::TRecordingSink;

enum class TOp { Connect, Live, Capture, TableWrite, TableRead, Zero, FileLoad };
const char* OpName(TOp Op) {
  switch (Op) {
    case TOp::Connect:
      return "Connect";
    case TOp::Live:
      return "LiveCurrent";
    case TOp::Capture:
      return "Capture";
    case TOp::TableWrite:
      return "TableWrite";
    case TOp::TableRead:
      return "TableRead";
    case TOp::Zero:
      return "ZeroCommands";
    default:
      return "FileLoadAndDownload";
  }
}

// The simulator's fault switches, and the two that are not replies' faults.
enum class TSwitch { Fault, Delay, Disconnect };
struct TFaultCase {
  TSwitch Kind;
  sim::TFault Fault;  // for TSwitch::Fault
  const char* Name;
};
const TFaultCase kFaults[] = {
    {TSwitch::Fault, sim::TFault::NoAnswer, "noanswer"},
    {TSwitch::Fault, sim::TFault::WrongCheck, "wrongcheck"},
    {TSwitch::Fault, sim::TFault::Truncated, "truncated"},
    {TSwitch::Fault, sim::TFault::Garbage, "garbage"},
    {TSwitch::Fault, sim::TFault::WrongCommand, "wrongcmd"},
    {TSwitch::Fault, sim::TFault::StuffingRich, "stuffing"},
    {TSwitch::Fault, sim::TFault::NeverReady, "neverready"},
    {TSwitch::Fault, sim::TFault::RefuseTable, "refuse"},
    {TSwitch::Delay, sim::TFault::NoAnswer, "delay"},
    {TSwitch::Disconnect, sim::TFault::NoAnswer, "disconnect"},
};
constexpr int kDelayMs = 150;            // later than the 100 ms time-outs of short commands
constexpr int kFaultyReplies = 2;        // where an operation retries, it may get past these
constexpr auto kLiveWindow = 700ms;      // the live current watched under a fault
constexpr auto kConnectWindow = 1500ms;  // a connect tried under a fault
constexpr auto kBound = 60s;             // any operation: longer is a hang

struct TCell {
  int Family;
  TOp Op;
  TFaultCase Fault;
};

std::string CellName(const ::testing::TestParamInfo<TCell>& Info) {
  return std::string("Family") + std::to_string(Info.param.Family) + "_" + OpName(Info.param.Op) +
         "_" + Info.param.Fault.Name;
}
void PrintTo(const TCell& Cell, std::ostream* Out) {
  *Out << CellName({Cell, 0});
}

// Runs Fn on another thread and waits at most kBound for it; a hang ends the program, since
// a thread stuck in the device object cannot be taken back.
template <class TFn>
auto WithinBound(const char* What, TFn Fn) {
  auto f = std::async(std::launch::async, std::move(Fn));
  if (f.wait_for(kBound) != std::future_status::ready) {
    std::fprintf(stderr, "fault matrix: %s did not end within the bound: hang\n", What);
    std::abort();
  }
  return f.get();
}

std::vector<uint8_t> FileBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class FaultMatrix : public ::testing::TestWithParam<TCell> {
 protected:
  void SetUp() override {
    Dir = std::filesystem::temp_directory_path() /
          ("qvcal-matrix-" + std::to_string(::getpid()) + "-" + CellName({GetParam(), 0}));
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override {
    Dev1.reset();
    Dev2.reset();
    Link.reset();
    Sim.reset();
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }

  int Family() const { return GetParam().Family; }

  // The transmitter with its known table T0, the device object created and (unless the cell
  // is about connecting) connected.
  void StartTransmitter() {
    sim::TSimConfig c;
    c.Family = Family();
    c.Load = 5;
    if (Family() == 1) {
      c.Table1 = Table1(16);
      c.Table1Active = true;
    } else {
      c.Table2 = sim::DefaultTable2Image();
      c.HandshakeSeed = 7;
    }
    Sim = std::make_unique<sim::TSimulator>(c);
    ASSERT_TRUE(Sim->Start());
  }
  void CreateDevice() {
    if (Family() == 1) {
      PortInfo.Set("SIM", Sim->PortPath());
      Dev1 = std::make_unique<qv2::QV2Dev>(&Sink, &PortInfo);
    } else {
      Link = std::make_unique<TSLIPWork>(nullptr, nullptr);
      Link->Open(Sim->PortPath(), 115200);
      Dev2 = std::make_unique<qv2_1::QV2_1Dev>(Link.get(), &Sink);
    }
  }
  bool Connected() const { return Family() == 1 ? Dev1->Connected() : Dev2->Connected(); }
  bool WaitConnected(std::chrono::milliseconds Timeout = 10s) {
    return test::WaitFor([&] { return Connected(); }, Timeout);
  }
  void Pause() { Family() == 1 ? Dev1->Pause() : Dev2->Pause(); }
  void Resume() { Family() == 1 ? Dev1->Resume() : Dev2->Resume(); }

  static sim::TTable1Image Table1(int Step) {
    std::vector<uint16_t> entries(4095);
    for (int k = 0; k < 4095; ++k) entries[k] = static_cast<uint16_t>(k * Step);
    return sim::MakeTable1Image(entries);
  }
  static const std::vector<std::pair<uint16_t, uint16_t>>& NewPoints2() {
    static const std::vector<std::pair<uint16_t, uint16_t>> p{
        {900, 0}, {9000, 13000}, {21000, 26010}};
    return p;
  }
  // What the transmitter holds now, as bytes.
  std::vector<uint8_t> HeldTable() const {
    if (Family() == 1) {
      const auto t = Sim->Table1Image();
      return {t.begin(), t.end()};
    }
    const auto t = Sim->Table2Image();
    return {t.begin(), t.end()};
  }

  // The fault on for the replies to Cmd (kAnyCommand: all), Times of them (kForever: until
  // cleared).
  void SwitchOn(int Cmd, int Times) {
    const TFaultCase& f = GetParam().Fault;
    switch (f.Kind) {
      case TSwitch::Fault:
        Sim->SetFault(f.Fault, true, Cmd, Times);
        break;
      case TSwitch::Delay:
        Sim->SetReplyDelay(kDelayMs, Cmd);
        break;
      case TSwitch::Disconnect:
        if (Cmd == sim::kAnyCommand) {
          Sim->Disconnect();
        } else {
          Sim->DisconnectOnCommand(Cmd);
        }
        break;
    }
  }

  // Faults off, cable back in, the device restarted on the new port as discovery would do:
  // it connects again and reads the transmitter's input code.
  void ExpectRecovery() {
    Sim->ClearFaults();
    if (GetParam().Fault.Kind == TSwitch::Disconnect) {
      // Plugged back in whether or not the armed unplug came: it may be under way right now.
      Sim->Stop();
    }
    if (!Sim->Running()) {
      ASSERT_TRUE(Sim->Start());
    }
    if (Family() == 1) {
      Dev1->Stop();
      PortInfo.Set("SIM", Sim->PortPath());
      Dev1->StartConnect();
    } else {
      Dev2->Stop();
      Link->Open(Sim->PortPath(), 115200);
      Dev2->StartConnect();
    }
    ASSERT_TRUE(WaitConnected()) << "no connect after the fault was gone";
    // One read may still time out on a loaded machine; a device that recovered answers within
    // a few tries, one that did not never does.
    int code = -1;
    for (int attempt = 0; attempt < 5 && code <= 0; ++attempt) {
      code = Family() == 1 ? Dev1->ReadInputCode() : Dev2->ReadInputCode();
    }
    EXPECT_EQ(code, Sim->InputCode());
  }

  // Sent: the table the operation sent (empty when it sends none). A success must leave Sent
  // on the transmitter; a failure the previous table or, at most, Sent whole.
  void ExpectTableOutcome(bool Ok, const std::vector<uint8_t>& Before,
                          const std::vector<uint8_t>& Sent) {
    const std::vector<uint8_t> held = HeldTable();
    if (Sent.empty()) {
      EXPECT_EQ(held, Before) << "the transmitter's table changed";
    } else if (Ok) {
      EXPECT_EQ(held, Sent) << "reported written, but the transmitter holds another table";
    } else {
      EXPECT_TRUE(held == Before || held == Sent) << "a failed write left a third table";
      if (held != Before) {
        std::printf("note: the request got through and only its answer was lost\n");
      }
    }
  }

  std::unique_ptr<sim::TSimulator> Sim;
  TRecordingSink Sink;
  TPortInfo PortInfo;
  std::unique_ptr<TSLIPWork> Link;  // the second family's link (discovery's, in the program)
  std::unique_ptr<qv2::QV2Dev> Dev1;
  std::unique_ptr<qv2_1::QV2_1Dev> Dev2;
  std::filesystem::path Dir;
};

TEST_P(FaultMatrix, EndsWithAClearResultAndTheDeviceRecovers) {
  const TCell cell = GetParam();
  const bool f1 = cell.Family == 1;
  StartTransmitter();
  const std::vector<uint8_t> before = HeldTable();
  std::vector<uint8_t> sent;
  bool ok = false;

  if (cell.Op == TOp::Connect) {
    SwitchOn(sim::kAnyCommand, sim::kForever);
    CreateDevice();
    const bool connected =
        WaitConnected(std::chrono::duration_cast<std::chrono::milliseconds>(kConnectWindow));
    ok = connected;
    ExpectTableOutcome(ok, before, sent);
    ExpectRecovery();
    ExpectTableOutcome(true, before, sent);
    std::printf("%s: %s\n", CellName({cell, 0}).c_str(), ok ? "connected" : "not connected");
    return;
  }

  CreateDevice();
  ASSERT_TRUE(WaitConnected());
  ASSERT_TRUE(Sink.WaitForCount(WM_CONNECTED, 1));

  switch (cell.Op) {
    case TOp::Live: {
      const unsigned msg = f1 ? WM_RAW_VALUE : WM_CURRENT_VALUE;
      ASSERT_TRUE(Sink.WaitForCount(msg, 1, Sink.Size()));
      const auto value = [&] {
        if (f1) return static_cast<intptr_t>(Sim->OutputCode());
        // The current the transmitter's table assigns to what it measures now.
        std::vector<qv2_1::TTablePoint> pts;
        const auto t = Sim->Table2Image();
        for (int k = 0; k < qv2_1::kMaxTablePoints; ++k) {
          pts.push_back({getU16le(&t[4 * k]), getU16le(&t[4 * k + 2])});
        }
        return static_cast<intptr_t>(
            qv2_1::CodeToMicroamps(pts, static_cast<uint16_t>(Sim->InputCode())));
      };
      const intptr_t normal = value();
      const size_t mark = Sink.Size();
      SwitchOn(f1 ? qv2::kCmdOutputCode : 48, sim::kForever);
      const intptr_t faulty = value();
      std::this_thread::sleep_for(kLiveWindow);  // the poll runs under the fault this long
      const auto during = Sink.Since(mark);
      size_t values = 0;
      for (const auto& m : during) {
        if (m.Msg != msg) continue;
        ++values;
        EXPECT_TRUE(m.WParam == normal || m.WParam == faulty)
            << "a wrong value shown: " << m.WParam;
      }
      ok = values > 0;
      break;
    }
    case TOp::Capture: {
      Pause();
      SwitchOn(f1 ? qv2::kCmdInputCode : 48, kFaultyReplies);
      const int expected = Sim->InputCode();
      const int code = WithinBound(
          "capture", [&] { return f1 ? Dev1->ReadInputCode() : Dev2->ReadInputCode(); });
      Resume();
      ok = code >= 0;
      if (ok) {
        EXPECT_EQ(code, expected);
      }
      break;
    }
    case TOp::TableWrite:
    case TOp::FileLoad: {
      const std::string file = (Dir / "new.trr").string();
      if (f1) {
        const auto t1 = Table1(15);
        sent.assign(t1.begin(), t1.end());
        if (cell.Op == TOp::FileLoad) {
          std::vector<uint8_t> bytes(qv2::kTableFileMagic, qv2::kTableFileMagic + 5);
          bytes.insert(bytes.end(), sent.begin(), sent.end());
          std::ofstream(file, std::ios::binary)
              .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        } else {
          std::copy(t1.begin(), t1.end(), Dev1->Table.Image.begin());
        }
        Dev1->Pause();
        SwitchOn(qv2::kCmdLoadTable, kFaultyReplies);
        ok = WithinBound("table write", [&] {
          return cell.Op == TOp::FileLoad ? Dev1->LoadTableFile(file, [](int) {})
                                          : Dev1->WriteTable([](int) {});
        });
        Dev1->Resume();
      } else {
        const auto t1 = sim::MakeTable2Image(NewPoints2());
        sent.assign(t1.begin(), t1.end());
        {
          // Released before the write: it runs on another thread here.
          auto lock = Dev2->LockTable();
          if (cell.Op == TOp::FileLoad) {
            std::vector<uint8_t> bytes(qv2_1::kTableFileMagic, qv2_1::kTableFileMagic + 5);
            bytes.insert(bytes.end(), sent.begin(), sent.end());
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            ASSERT_TRUE(Dev2->LoadTableFile(file));
            // The window's download with no row ticked: the points loaded from the file.
            Dev2->Table.Reset();
            Dev2->Table.LoadDataToPoints();
          } else {
            Dev2->Table.Reset();
            for (const auto& [in, out] : NewPoints2()) Dev2->Table.AddRawPoint(in, out);
          }
          Dev2->Table.MakeTable();
          ASSERT_EQ(Dev2->Table.ImageBytes(), t1);
        }
        Dev2->Pause();
        SwitchOn(96, kFaultyReplies);
        ok = WithinBound("table write", [&] { return Dev2->WriteTable([](int) {}); });
        Dev2->Resume();
      }
      break;
    }
    case TOp::TableRead: {
      const std::string file = (Dir / "saved.trr").string();
      Pause();
      SwitchOn(f1 ? qv2::kCmdReadTable : qv2_1::kCmdReadTable, kFaultyReplies);
      ok = WithinBound("table read",
                       [&] { return f1 ? Dev1->SaveTableFile(file) : Dev2->SaveTableFile(file); });
      Resume();
      if (ok) {
        std::vector<uint8_t> expected(f1 ? qv2::kTableFileMagic : qv2_1::kTableFileMagic,
                                      (f1 ? qv2::kTableFileMagic : qv2_1::kTableFileMagic) + 5);
        expected.insert(expected.end(), before.begin(), before.end());
        EXPECT_EQ(FileBytes(file), expected) << "the file saved is not the transmitter's table";
      } else {
        EXPECT_FALSE(std::filesystem::exists(file)) << "a failed save left a file";
      }
      break;
    }
    case TOp::Zero: {
      if (f1) {
        Dev1->Pause();
        SwitchOn(sim::kAnyCommand, kFaultyReplies);
        ok = WithinBound("zero commands", [&] { return Dev1->SetZero() && Dev1->ResetZero(); });
        Dev1->Resume();
        if (ok) {
          EXPECT_EQ(Sim->ZeroShift(), 0);
        }
      } else {
        // The 4 mA point moved to the code the transmitter measures now.
        Dev2->ZeroInputCode = Sim->InputCode();
        Dev2->Pause();
        SwitchOn(sim::kAnyCommand, kFaultyReplies);
        ok = WithinBound("zero correction", [&] { return Dev2->CorrectZero([](int) {}); });
        Dev2->Resume();
        const auto shifted = sim::MakeTable2Image(
            {{static_cast<uint16_t>(Dev2->ZeroInputCode), 0},
             {static_cast<uint16_t>(20000 - 1000 + Dev2->ZeroInputCode), 26010}});
        sent.assign(shifted.begin(), shifted.end());
      }
      break;
    }
    case TOp::Connect:
      break;
  }
  ExpectTableOutcome(ok, before, sent);
  std::printf("%s: %s\n", CellName({cell, 0}).c_str(), ok ? "success" : "failed");
  ExpectRecovery();
}

std::vector<TCell> AllCells() {
  std::vector<TCell> cells;
  for (int family : {1, 2}) {
    for (TOp op : {TOp::Connect, TOp::Live, TOp::Capture, TOp::TableWrite, TOp::TableRead,
                   TOp::Zero, TOp::FileLoad}) {
      for (const TFaultCase& f : kFaults) cells.push_back({family, op, f});
    }
  }
  return cells;
}

INSTANTIATE_TEST_SUITE_P(EveryFaultEveryOperation, FaultMatrix, ::testing::ValuesIn(AllCells()),
                         CellName);

}  // namespace
}  // namespace qvcal
