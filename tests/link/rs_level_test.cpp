// The serial port object over real pseudo-terminals: opening, delivery to OnData, writing,
// closing from other threads, hang-ups, and the port lists.
#include "link/rs_level.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "tests/support/open_files.h"
#include "tests/support/pty.h"

namespace qvcal {
namespace {

using test::TPty;
using test::WaitFor;
using namespace std::chrono_literals;

// Collects what the port hands to OnData.
struct TSink {
  std::mutex Lock;  // guards Data, Chunks, Errors
  Bytes Data;
  std::vector<uint32_t> Chunks;
  int Errors = 0;

  TRSLevel::TDataHandler Handler() {
    return [this](bool IsError, const uint8_t* D, uint32_t N) {
      std::lock_guard<std::mutex> l(Lock);
      if (IsError) {
        ++Errors;
        return;
      }
      Data.insert(Data.end(), D, D + N);
      Chunks.push_back(N);
    };
  }
  size_t Size() {
    std::lock_guard<std::mutex> l(Lock);
    return Data.size();
  }
  int ErrorCount() {
    std::lock_guard<std::mutex> l(Lock);
    return Errors;
  }
};

TEST(RSLevel, OpenOfWhatIsNoUsablePortFailsAndLeavesNothingOpen) {
  TSink sink;
  TRSLevel port(sink.Handler());
  const int before = test::OpenDescriptors();
  for (const char* path : {"/nonexistent/ttyQV0", "/dev/null", "/", ""}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(port.Open(path, 115200));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(test::OpenDescriptors(), before);
  }
  // A rate the line cannot be set to is refused too, on a port that exists.
  TPty pty;
  const int withPty = test::OpenDescriptors();
  EXPECT_FALSE(port.Open(pty.SlavePath(), 12345));
  EXPECT_EQ(test::OpenDescriptors(), withPty);
  // The object is still usable afterwards.
  ASSERT_TRUE(port.Open(pty.SlavePath(), 115200));
  ASSERT_TRUE(pty.Write(Bytes{1, 2, 3}));
  EXPECT_TRUE(WaitFor([&] { return sink.Size() == 3; }));
  EXPECT_EQ(sink.ErrorCount(), 0);
}

TEST(RSLevel, BurstArrivesInOrderInChunksOfAtMost4096) {
  TSink sink;
  TRSLevel port(sink.Handler());
  TPty pty;
  ASSERT_TRUE(port.Open(pty.SlavePath(), 115200));
  Bytes burst(10000);
  for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<uint8_t>(i * 7 + i / 256);
  ASSERT_TRUE(pty.Write(burst));
  ASSERT_TRUE(WaitFor([&] { return sink.Size() >= burst.size(); }));
  std::lock_guard<std::mutex> l(sink.Lock);
  EXPECT_EQ(sink.Data, burst);
  for (uint32_t c : sink.Chunks) EXPECT_LE(c, static_cast<uint32_t>(TRSLevel::kReadChunk));
}

TEST(RSLevel, BytesWrittenWhileClosedAreFlushedOnOpen) {
  TSink sink;
  TRSLevel port(sink.Handler());
  TPty pty;
  ASSERT_TRUE(pty.Write(Bytes{0xAA, 0xBB}));
  ASSERT_TRUE(WaitFor([&] { return pty.SlaveUnread() == 2; }));
  ASSERT_TRUE(port.Open(pty.SlavePath(), 115200));
  ASSERT_TRUE(pty.Write(Bytes{0x01}));
  ASSERT_TRUE(WaitFor([&] { return sink.Size() >= 1; }));
  std::lock_guard<std::mutex> l(sink.Lock);
  EXPECT_EQ(sink.Data, Bytes{0x01});
}

TEST(RSLevel, ReopenOnAnotherPortDeliversToTheSameHandler) {
  TSink sink;
  TRSLevel port(sink.Handler());
  TPty first, second;
  ASSERT_TRUE(port.Open(first.SlavePath(), 115200));
  ASSERT_TRUE(first.Write(Bytes{'a', 'b'}));
  ASSERT_TRUE(WaitFor([&] { return sink.Size() == 2; }));

  port.Close();
  EXPECT_FALSE(port.IsOpen());
  ASSERT_TRUE(port.Open(second.SlavePath(), 115200));
  ASSERT_TRUE(first.Write(Bytes{'x'}));  // the old port is no longer ours
  ASSERT_TRUE(second.Write(Bytes{'c'}));
  ASSERT_TRUE(WaitFor([&] { return sink.Size() >= 3; }));
  // Open on an open object moves to the new port as well.
  TPty third;
  ASSERT_TRUE(port.Open(third.SlavePath(), 115200));
  ASSERT_TRUE(third.Write(Bytes{'d'}));
  ASSERT_TRUE(WaitFor([&] { return sink.Size() >= 4; }));
  std::lock_guard<std::mutex> l(sink.Lock);
  EXPECT_EQ(sink.Data, (Bytes{'a', 'b', 'c', 'd'}));
}

TEST(RSLevel, WriteReturnsOnceEverythingIsOut) {
  TRSLevel port(nullptr);
  TPty pty;
  EXPECT_EQ(port.Write(Bytes{1}.data(), 1, true), 0u) << "closed port writes nothing";
  ASSERT_TRUE(port.Open(pty.SlavePath(), 115200));
  // Far more than a pty buffers: the write has to wait for room again and again.
  Bytes big(200000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i % 251);
  Bytes got;
  std::thread reader([&] { got = pty.Read(big.size()); });
  EXPECT_EQ(port.Write(big.data(), static_cast<int>(big.size()), true), big.size());
  reader.join();
  EXPECT_EQ(got, big);
  EXPECT_TRUE(port.IsOpen());
}

TEST(RSLevel, CloseFromAnotherThreadEndsAWriteThatWaitsForRoom) {
  TRSLevel port(nullptr);
  TPty pty;
  ASSERT_TRUE(port.Open(pty.SlavePath(), 115200));
  Bytes big(1 << 20);  // nobody reads the master: the write blocks once the buffer is full
  std::atomic<bool> returned{false};
  uint32_t written = 0;
  std::thread writer([&] {
    written = port.Write(big.data(), static_cast<int>(big.size()), true);
    returned = true;
  });
  EXPECT_FALSE(WaitFor([&] { return returned.load(); }, 100ms));
  port.Close();
  EXPECT_TRUE(WaitFor([&] { return returned.load(); }));
  writer.join();
  EXPECT_LT(written, big.size());
  EXPECT_FALSE(port.IsOpen());
  // The port opens again afterwards (the writer's descriptor was released).
  ASSERT_TRUE(port.Open(pty.SlavePath(), 115200));
}

TEST(RSLevel, AStalledWriteFailsByItsDeadlineAndClosesThePort) {
  TSink sink;
  TRSLevel port(sink.Handler());
  TPty pty;
  ASSERT_TRUE(port.Open(pty.SlavePath(), 115200));
  // Nobody reads the master: once the pty's buffer is full the line takes no more bytes, as
  // when the transmitter stops in the middle of a transfer.
  Bytes big(1 << 20);
  std::atomic<bool> returned{false};
  uint32_t written = 0;
  std::thread writer([&] {
    written = port.Write(big.data(), static_cast<int>(big.size()), true);
    returned = true;
  });
  const bool ended = WaitFor([&] { return returned.load(); }, 10s);
  if (!ended) port.Close();  // let the writer go, so that the test fails instead of hanging
  writer.join();
  ASSERT_TRUE(ended) << "the write waited past its deadline";
  EXPECT_LT(written, big.size());
  EXPECT_FALSE(port.IsOpen()) << "a stalled line counts as gone";
  EXPECT_EQ(port.Write(big.data(), 1, true), 0u);
  // The port is free again for the next try.
  ASSERT_TRUE(port.Open(pty.SlavePath(), 115200));
}

TEST(RSLevel, WriteDeadlineGrowsWithTheBytesAndNeverUndercutsTheWire) {
  // 115200 baud: 87 us a byte on the wire, counted as 1 ms; 9600 baud: 1.04 ms, counted as 3.
  EXPECT_EQ(TRSLevel::WriteDeadlineMs(0, 115200), TRSLevel::kWriteStallMs);
  EXPECT_EQ(TRSLevel::WriteDeadlineMs(1000, 115200), TRSLevel::kWriteStallMs + 1000);
  EXPECT_EQ(TRSLevel::WriteDeadlineMs(1000, 9600), TRSLevel::kWriteStallMs + 3000);
  EXPECT_GT(TRSLevel::WriteDeadlineMs(INT32_MAX, 1), 0) << "no overflow";
}

TEST(RSLevel, NoDataIsDeliveredAfterCloseReturns) {
  std::atomic<bool> closed{false};
  std::atomic<int> late{0};
  std::atomic<int> delivered{0};
  TRSLevel port([&](bool IsError, const uint8_t*, uint32_t) {
    if (IsError) return;
    ++delivered;
    if (closed) ++late;
    std::this_thread::yield();  // widen the window in which Close may come
  });
  TPty pty;
  for (int round = 0; round < 30; ++round) {
    closed = false;
    ASSERT_TRUE(port.Open(pty.SlavePath(), 115200));
    const int before = delivered;
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
      const Bytes chunk(64, 0x55);
      while (!stop) {
        // Once nobody reads, the line fills up: stay responsive to stop.
        if (!pty.Write(chunk, 5ms)) std::this_thread::yield();
      }
    });
    WaitFor([&] { return delivered > before + 3; }, 2s);
    port.Close();
    closed = true;
    // Bytes keep coming after the close; none of them may be delivered.
    WaitFor([&] { return pty.SlaveUnread() > 0; }, 1s);
    stop = true;
    feeder.join();
  }
  EXPECT_EQ(late, 0);
}

TEST(RSLevel, HangUpClosesThePortAndReportsItOnce) {
  TSink sink;
  TRSLevel port(sink.Handler());
  {
    TPty pty;
    ASSERT_TRUE(port.Open(pty.SlavePath(), 115200));
    ASSERT_TRUE(pty.Write(Bytes{7}));
    ASSERT_TRUE(WaitFor([&] { return sink.Size() == 1; }));
    pty.HangUp();
    ASSERT_TRUE(WaitFor([&] { return !port.IsOpen(); }));
  }
  ASSERT_TRUE(WaitFor([&] { return sink.ErrorCount() >= 1; }));
  // A reader that kept polling the dead line would keep reporting: it must not.
  EXPECT_FALSE(WaitFor([&] { return sink.ErrorCount() > 1; }, 100ms));
  EXPECT_EQ(port.Write(Bytes{1}.data(), 1, true), 0u);
  TPty next;
  ASSERT_TRUE(port.Open(next.SlavePath(), 115200));
  ASSERT_TRUE(next.Write(Bytes{8}));
  EXPECT_TRUE(WaitFor([&] { return sink.Size() == 2; }));
}

TEST(RSLevel, WriteToAHungUpLineFailsAndClosesThePort) {
  TRSLevel port(nullptr);
  TPty pty;
  ASSERT_TRUE(port.Open(pty.SlavePath(), 115200));
  pty.HangUp();
  // Whether the reader notices first or the write fails, the port ends up closed.
  const Bytes data(16, 0x11);
  EXPECT_LT(port.Write(data.data(), static_cast<int>(data.size()), true), data.size());
  EXPECT_TRUE(WaitFor([&] { return !port.IsOpen(); }));
}

TEST(RSLevel, CloseFromInsideOnDataDoesNotDeadlock) {
  TRSLevel* self = nullptr;
  std::atomic<int> calls{0};
  TRSLevel port([&](bool IsError, const uint8_t*, uint32_t) {
    if (IsError) return;
    ++calls;
    self->Close();
  });
  self = &port;
  TPty pty;
  ASSERT_TRUE(port.Open(pty.SlavePath(), 115200));
  ASSERT_TRUE(pty.Write(Bytes{1}));
  EXPECT_TRUE(WaitFor([&] { return !port.IsOpen(); }));
  EXPECT_EQ(calls, 1);
}

// The port's lock refuses a second open of ours also to root, whom the exclusive open lets in.
TEST(RSLevel, ExclusiveOpenIsReleasedOnClose) {
  TRSLevel a(nullptr), b(nullptr);
  TPty pty;
  EXPECT_FALSE(TRSLevel::PortInUse(pty.SlavePath()));
  ASSERT_TRUE(a.Open(pty.SlavePath(), 115200));
  EXPECT_TRUE(TRSLevel::PortInUse(pty.SlavePath()));
  EXPECT_FALSE(b.Open(pty.SlavePath(), 115200));
  EXPECT_FALSE(b.IsOpen());
  a.Close();
  EXPECT_FALSE(TRSLevel::PortInUse(pty.SlavePath()));
  EXPECT_TRUE(b.Open(pty.SlavePath(), 115200));
}

// ---- Captions and paths ----------------------------------------------------------------------

TEST(RSLevel, PortNamesAndPaths) {
  struct {
    const char* Path;
    const char* Name;
  } cases[] = {{"/dev/ttyUSB0", "ttyUSB0"},
               {"/run/user/1000/qvcal-ports/SIM1", "SIM1"},
               {"/dev/pts/3", "3"},
               {"ttyS1", "ttyS1"}};
  for (const auto& c : cases) EXPECT_EQ(TRSLevel::PortNameFromPath(c.Path), c.Name) << c.Path;
  EXPECT_EQ(TRSLevel::PortPathFromName("ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(TRSLevel::PortPathFromName("/dev/pts/7"), "/dev/pts/7");
}

// ---- Port lists ----------------------------------------------------------------------------

class PortFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qvcal-link-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    Dir = tmpl;
    ::chmod(Dir.c_str(), 0700);
    const char* old = std::getenv("QVCAL_PORT_DIR");
    Saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("QVCAL_PORT_DIR", Dir.c_str(), 1);
  }
  void TearDown() override {
    if (Saved) {
      ::setenv("QVCAL_PORT_DIR", Saved->c_str(), 1);
    } else {
      ::unsetenv("QVCAL_PORT_DIR");
    }
    std::filesystem::remove_all(Dir);
  }
  void Link(const std::string& Name, const std::string& Target) {
    ASSERT_EQ(::symlink(Target.c_str(), (Dir + "/" + Name).c_str()), 0);
  }
  std::string Dir;
  std::optional<std::string> Saved;
};

TEST_F(PortFolder, RegisteredLinksComeFirstInNameOrder) {
  TPty a, b;
  Link("SIM2", b.SlavePath());
  Link("SIM1", a.SlavePath());
  {
    std::FILE* f = std::fopen((Dir + "/notes").c_str(), "w");  // not a link: not a port
    std::fclose(f);
  }
  TRSLevel port(nullptr);
  TRSLevel::TPortList list{"stale"};
  const int n = port.ListPortsFromRegistry(&list);
  ASSERT_EQ(n, static_cast<int>(list.size()));
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[0], Dir + "/SIM1");
  EXPECT_EQ(list[1], Dir + "/SIM2");
  for (size_t i = 2; i < list.size(); ++i) EXPECT_EQ(list[i].rfind("/dev/", 0), 0u) << list[i];
  // A registered port opens like any other, and its caption is the registered name.
  EXPECT_TRUE(port.Open(list[0], 115200));
  EXPECT_EQ(TRSLevel::PortNameFromPath(list[0]), "SIM1");
  EXPECT_EQ(port.ListPortsFromRegistry(nullptr), 0);
}

TEST_F(PortFolder, AFolderSomeoneElseControlsIsIgnored) {
  TPty a;
  Link("SIM1", a.SlavePath());
  struct {
    const char* Name;
    std::function<bool()> Spoil;
  } cases[] = {
      {"writable by others", [&] { return ::chmod(Dir.c_str(), 0777) == 0; }},
      {"writable by the group", [&] { return ::chmod(Dir.c_str(), 0770) == 0; }},
      {"owned by another user", [&] { return ::chown(Dir.c_str(), ::getuid() + 1, -1) == 0; }},
  };
  TRSLevel port(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(::chmod(Dir.c_str(), 0700), 0);
    TRSLevel::TPortList list;
    port.ListPortsFromRegistry(&list);
    ASSERT_FALSE(list.empty());
    ASSERT_EQ(list[0], Dir + "/SIM1");
    if (!c.Spoil()) continue;  // only root may give the folder away
    port.ListPortsFromRegistry(&list);
    for (const auto& p : list) EXPECT_EQ(p.find(Dir), std::string::npos) << p;
  }
}

TEST(RSLevel, DeviceNameListHoldsOnlySerialDeviceNodes) {
  TRSLevel port(nullptr);
  TRSLevel::TPortList list{"stale"};
  const int n = port.ListPortsFromDosDevices(&list);
  if (list.empty()) {
    EXPECT_EQ(n, -1);
  } else {
    EXPECT_EQ(n, static_cast<int>(list.size()));
  }
  for (const auto& p : list) {
    const std::string name = TRSLevel::PortNameFromPath(p);
    const bool serial = name.rfind("ttyS", 0) == 0 || name.rfind("ttyUSB", 0) == 0 ||
                        name.rfind("ttyACM", 0) == 0 || name.rfind("ttyAMA", 0) == 0 ||
                        name.rfind("rfcomm", 0) == 0;
    EXPECT_TRUE(serial) << p;
    EXPECT_EQ(p, "/dev/" + name);
  }
  EXPECT_EQ(port.ListPortsFromDosDevices(nullptr), -1);
}

}  // namespace
}  // namespace qvcal
