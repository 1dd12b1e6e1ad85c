// The 16-chunk table write against the simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>

#include "tests/qv2/qv2_fixture.h"

namespace qvcal::qv2::test {
namespace {

class QV2TransferTest : public QV2SimTest {
 protected:
  void BuildTable() {
    Dev->Table.Clear();
    ASSERT_TRUE(Dev->Table.AppendPoint(400, false, 4.0));
    ASSERT_TRUE(Dev->Table.AppendPoint(2200, false, 12.0));
    ASSERT_TRUE(Dev->Table.AppendPoint(4000, false, 20.0));
    ASSERT_TRUE(Dev->Table.BuildImage(false));
  }

  // Runs WriteTable on another thread so that a hang fails the test instead of blocking it.
  bool WriteWithin(std::chrono::milliseconds Deadline, bool* Finished, TFailure* Why = nullptr) {
    auto result = std::async(std::launch::async, [&] {
      return Dev->WriteTable(
          [&](int Chunk) {
            std::lock_guard<std::mutex> lock(ProgressLock);
            Progress.push_back(Chunk);
          },
          Why);
    });
    *Finished = result.wait_for(Deadline) == std::future_status::ready;
    return result.get();
  }

  std::vector<int> ProgressSeen() {
    std::lock_guard<std::mutex> lock(ProgressLock);
    return Progress;
  }

  // No other command between the first and the last command 8: a transmitter abandons a
  // transfer on any other command.
  void ExpectTransferUninterrupted() {
    const std::vector<Bytes> log = Sim.RecentRequests();
    size_t first = log.size(), last = 0;
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i].size() >= 2 && log[i][1] == kCmdLoadTable) {
        first = std::min(first, i);
        last = i;
      }
    }
    ASSERT_LT(first, log.size());
    for (size_t i = first; i <= last; ++i) EXPECT_EQ(log[i][1], kCmdLoadTable) << "request " << i;
  }

  // Poll reads resume once the operation has returned.
  void ExpectPollRunsAgain() {
    const size_t values = Sink.Count(WM_RAW_VALUE);
    EXPECT_TRUE(Sink.WaitCount(WM_RAW_VALUE, values + 3));
  }

  std::mutex ProgressLock;  // guards Progress
  std::vector<int> Progress;
};

TEST_F(QV2TransferTest, SixteenChunksWithProgressLeaveTheTableInTheTransmitter) {
  Connect();
  BuildTable();
  Sim.ResetCounters();
  std::vector<int> progress;
  ASSERT_TRUE(Dev->WriteTable([&](int Chunk) { progress.push_back(Chunk); }));
  EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  // One ready query and 16 chunks, and no poll read in between.
  EXPECT_EQ(Sim.RequestCount(kCmdLoadTable), 17u);
  ExpectTransferUninterrupted();
  const sim::TTable1Image held = Sim.Table1Image();
  EXPECT_TRUE(std::equal(held.begin(), held.end(), Dev->Table.Image.begin()));
  EXPECT_TRUE(Sim.Table1Active());
  ExpectPollRunsAgain();
  // The transmitter now answers through the new table: input 2200 sits on the 12 mA point.
  EXPECT_TRUE(WaitUntil([&] {
    std::vector<TMessage> all = Sink.All();
    return !all.empty() && all.back().Msg == WM_RAW_VALUE && all.back().WParam == 32768;
  }));
}

TEST_F(QV2TransferTest, NoPollReadFallsInsideATransfer) {
  // A write that starts while a poll pass is under way must keep that pass's read out of its
  // commands. The writes start at stepped offsets after a reading was reported, so that some
  // land inside a pass that has not read yet.
  Connect();
  BuildTable();
  std::mutex lock;  // guards reported
  std::condition_variable changed;
  size_t reported = 0;
  Sink.SetHandler([&](unsigned Msg, intptr_t) {
    if (Msg != WM_RAW_VALUE) return;
    std::lock_guard<std::mutex> g(lock);
    ++reported;
    changed.notify_all();
  });
  for (int i = 0; i < 24; ++i) {
    SCOPED_TRACE(::testing::Message() << "write " << i);
    {
      std::unique_lock<std::mutex> g(lock);
      const size_t seen = reported;
      ASSERT_TRUE(changed.wait_for(g, kDeadline, [&] { return reported > seen; }));
    }
    // A deliberate offset into the poll cycle, not a wait for anything.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(250 * (i % 12));
    while (std::chrono::steady_clock::now() < until) {
    }
    Sim.ResetCounters();
    ASSERT_TRUE(Dev->WriteTable(nullptr));
    EXPECT_EQ(Sim.RequestCount(kCmdLoadTable), 17u);
    ExpectTransferUninterrupted();
  }
  Sink.SetHandler(nullptr);
}

TEST_F(QV2TransferTest, TransmitterThatNeverGetsReadyFailsAfterFortyQueries) {
  Connect();
  BuildTable();
  Sim.SetFault(sim::TFault::NeverReady, true);
  Sim.ResetCounters();
  std::vector<int> progress;
  TFailure why = TFailure::None;
  EXPECT_FALSE(Dev->WriteTable([&](int Chunk) { progress.push_back(Chunk); }, &why));
  EXPECT_EQ(why, TFailure::Refused);  // it answered every query: busy
  EXPECT_TRUE(progress.empty());
  EXPECT_EQ(Sim.RequestCount(kCmdLoadTable), 40u);
  ExpectPollRunsAgain();
}

TEST_F(QV2TransferTest, DisconnectMidTransferFailsPromptly) {
  Connect();
  BuildTable();
  Sim.DisconnectAfterChunk(5);
  bool finished = false;
  TFailure why = TFailure::None;
  // The chunk time-out is 14 s; a port that has gone must not wait it out.
  EXPECT_FALSE(WriteWithin(std::chrono::seconds(5), &finished, &why));
  EXPECT_TRUE(finished) << "WriteTable waited for a port that had gone";
  EXPECT_EQ(why, TFailure::NoReply);
  const std::vector<int> progress = ProgressSeen();
  ASSERT_FALSE(progress.empty());
  EXPECT_LE(progress.back(), 6);
  EXPECT_FALSE(Sim.Table1Active());
}

TEST_F(QV2TransferTest, LostChunkAnswerIsRecoveredByAskingTheLoadState) {
  Connect();
  BuildTable();
  // After chunk 3 the transmitter takes chunk 4 but its answer is lost; the write must ask
  // which chunk is wanted and carry on with chunk 5, not start over or resend blindly.
  std::vector<int> progress;
  Sim.ResetCounters();
  ASSERT_TRUE(Dev->WriteTable([&](int Chunk) {
    progress.push_back(Chunk);
    if (Chunk == 4) Sim.SetFault(sim::TFault::NoAnswer, true, kCmdLoadTable, 1);
  }));
  // The recovered answer moves the bar like any other: no step is skipped.
  EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  // One ready query, 16 chunks, and the one question after the lost answer.
  EXPECT_EQ(Sim.RequestCount(kCmdLoadTable), 18u);
  ExpectTransferUninterrupted();
  const sim::TTable1Image held = Sim.Table1Image();
  EXPECT_TRUE(std::equal(held.begin(), held.end(), Dev->Table.Image.begin()));
}

TEST_F(QV2TransferTest, TableThatTheTransmitterRefusesFailsAfterTheAttempts) {
  Connect();
  BuildTable();
  // The transmitter drops the whole table after its last chunk and asks for chunk 0 again.
  Sim.SetFault(sim::TFault::RefuseTable, true);
  Sim.ResetCounters();
  TFailure why = TFailure::None;
  EXPECT_FALSE(Dev->WriteTable(nullptr, &why));
  EXPECT_EQ(why, TFailure::Refused);
  EXPECT_EQ(Sim.RequestCount(kCmdLoadTable), 1u + 46u);
  EXPECT_FALSE(Sim.Table1Active());
  ExpectPollRunsAgain();
}

}  // namespace
}  // namespace qvcal::qv2::test
