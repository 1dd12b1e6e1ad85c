// A qvctl killed (SIGKILL) at any moment of a write, a load, a restore or a calibration, against
// the simulator paced at the real 115200 baud: the table the transmitter held before is never lost.
// Either the transmitter still holds it, or it is kept in the backup folder and in a journal record
// written before the transfer, and "restore --before" of that record puts it back as it was, an
// inactive table inactive again.
//
// The moment of each kill is a number of requests the simulator has served, drawn from a
// seeded generator over the whole length of an undisturbed run, so that every phase (the
// search, the read before, the transfer, the read back, the record) is hit over the seeds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "journal/journal_file.h"
#include "qv2/qv2_table.h"
#include "sim/simulator.h"
#include "tests/cli/cli_test_util.h"
#include "tests/cli/sim_load_server.h"

extern char** environ;

namespace qvcal::cli::test {
namespace {

constexpr auto kDeadline = std::chrono::seconds(60);  // only catches hangs

pid_t Spawn(const std::vector<std::string>& Args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> argv = {QVCTL_PATH};
  argv.insert(argv.end(), Args.begin(), Args.end());
  std::vector<char*> cargs;
  for (auto& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, QVCTL_PATH, &actions, nullptr, cargs.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit status, or -1 when it did not exit by itself.
int Wait(pid_t Pid) {
  int status = 0;
  waitpid(Pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> FileBytes(const std::filesystem::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A first-family table image with a valid checksum, different for each Salt.
sim::TTable1Image FirstFamilyTable(int Salt) {
  std::vector<uint16_t> entries(qv2::kTableEntries - 1);
  for (size_t k = 0; k < entries.size(); ++k) entries[k] = static_cast<uint16_t>(k * (5 + Salt));
  return sim::MakeTable1Image(entries);
}

class TableWriteCrash : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    Family = GetParam();
    sim::TSimConfig config;
    config.Family = Family;
    config.Pace = true;
    config.Load = 5.0;
    Sim = std::make_unique<sim::TSimulator>(config);
    ASSERT_TRUE(Sim->Start());
    Machine = std::make_unique<TSimLoadServer>(*Sim, Dir.Root());
    setenv("QVCAL_JOURNAL", Journal().c_str(), 1);
    setenv("QVCAL_BACKUP_DIR", Backups().c_str(), 1);
  }
  void TearDown() override {
    Machine.reset();
    unsetenv("QVCAL_JOURNAL");
    unsetenv("QVCAL_BACKUP_DIR");
  }

  std::string Journal() const { return Dir.Path("journal.jsonl"); }
  std::string Backups() const { return Dir.Path("backup"); }

  // What the transmitter holds: its image, and (first family) whether the table is active.
  std::vector<uint8_t> Held() const {
    if (Family == 1) {
      const auto image = Sim->Table1Image();
      return std::vector<uint8_t>(image.begin(), image.end());
    }
    const auto image = Sim->Table2Image();
    return std::vector<uint8_t>(image.begin(), image.end());
  }
  bool HeldActive() const { return Family == 1 ? Sim->Table1Active() : true; }
  // A first-family table that is not active holds zeros: what an erase, or a transmitter
  // never calibrated, leaves.
  void Hold(int Salt, bool Active) {
    if (Family == 1) {
      Sim->SetTable1(Active ? FirstFamilyTable(Salt) : sim::TTable1Image{}, Active);
    } else {
      Sim->SetTable2Image(
          sim::MakeTable2Image({{static_cast<uint16_t>(1000 + 100 * Salt), 0}, {20000, 26010}}));
    }
  }

  // The command lines of the three operations, each writing a table unlike the one held.
  std::vector<std::vector<std::string>> Operations() {
    const std::string port = Sim->PortPath();
    const std::string rows = Dir.Path("rows.csv");
    std::ofstream(rows) << (Family == 1 ? "0,4,500\n10,12,1500\n20,20,3000\n"
                                        : "0,4,1500\n10,12,9000\n20,20,30000\n");
    // The load's file and the restore's record: a table of salt 9.
    std::vector<uint8_t> image;
    if (Family == 1) {
      const auto t = FirstFamilyTable(9);
      image.assign(t.begin(), t.end());
    } else {
      const auto t = sim::MakeTable2Image({{1900, 0}, {20000, 26010}});
      image.assign(t.begin(), t.end());
    }
    const std::string trr = Dir.Path("load.trr");
    std::ofstream(trr, std::ios::binary)
        << (Family == 1 ? "QV2.x" : "QV2.3") << std::string(image.begin(), image.end());
    journal::TJournalRecord rec;
    rec.Operation = "write";
    rec.Program = "qvctl";
    rec.Family = Family;
    rec.Image = image;
    rec.Done = true;
    std::string id;
    EXPECT_EQ(journal::AppendRecordTo(Journal(), rec, &id), "");
    const std::string loads = Dir.Path("loads.csv");
    std::ofstream(loads) << "0,4\n5,12\n10,20\n";
    return {{"--port", port, "write", rows},
            {"--port", port, "load", trr},
            {"--port", port, "restore", id},
            {"--port", port, "calibrate", loads, "--serial", "SN-CRASH", "--interval-ms", "20",
             "--on-load", Machine->Command()}};
  }

  // The table held before a killed run, found where the run kept it: the id of a record
  // whose "before" is that table, and a backup file that holds it.
  std::string KeptRecord(const std::vector<uint8_t>& Own, bool OwnActive) {
    std::string id;
    for (const auto& r : journal::ReadJournal(Journal()).Records) {
      const auto& before = journal::BeforeOfRecord(r);
      if (before.is_null() || journal::ImageOfRecord(before) != Own) continue;
      if (Family == 1) {
        EXPECT_EQ(before.value("table_active", !OwnActive), OwnActive);
      }
      id = r.value("id", "");
    }
    bool inBackup = false;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(Backups(), ec)) {
      const auto bytes = FileBytes(f.path());
      inBackup = inBackup || (bytes.size() == Own.size() + 5 &&
                              std::equal(Own.begin(), Own.end(), bytes.begin() + 5));
    }
    EXPECT_TRUE(inBackup) << "the table found before is in no backup file";
    return id;
  }

  int Family = 0;
  TTempDir Dir;
  std::unique_ptr<sim::TSimulator> Sim;
  std::unique_ptr<TSimLoadServer> Machine;  // calibrate's force machine
};

TEST_P(TableWriteCrash, theTableFoundBeforeIsAlwaysRecoverable) {
  const auto operations = Operations();
  // Each operation undisturbed: its length in requests served, and the request that begins
  // the transfer. The kills fall from just before the transfer to the end, where the table
  // changes; the search before it is the same for every operation.
  std::vector<uint64_t> lengths;
  std::vector<uint64_t> transfers;
  const size_t cmdAt = Family == 1 ? 1 : 4;  // the command's place in a request packet
  const uint8_t writeCmd = Family == 1 ? 8 : 96;
  for (const auto& args : operations) {
    Hold(0, true);
    Sim->ResetCounters();
    ASSERT_EQ(Wait(Spawn(args)), 0) << args[2];
    lengths.push_back(Sim->ExchangeCount());
    const auto log = Sim->RecentRequests();
    uint64_t first = 0;
    for (size_t i = 0; i < log.size() && !first; ++i) {
      if (log[i].size() > cmdAt && log[i][cmdAt] == writeCmd)
        first = lengths.back() - log.size() + i;
    }
    transfers.push_back(first > 3 ? first - 3 : 1);
  }
  int recovered = 0;
  std::mt19937 random(20261217u + static_cast<unsigned>(Family));
  constexpr int kSeeds = 2;
  for (size_t op = 0; op < operations.size(); ++op) {
    for (int seed = 0; seed < kSeeds; ++seed) {
      const bool ownActive = Family == 2 || seed != 1;  // one run of each starts inactive
      Hold(seed + 1, ownActive);
      const std::vector<uint8_t> own = Held();
      // The first draw anywhere in the transfer and after it; the others among the last few
      // requests, where the table has gone in and is read back and recorded.
      const uint64_t from = seed == 0 ? transfers[op] : std::max(transfers[op], lengths[op] - 4);
      const uint64_t at = std::uniform_int_distribution<uint64_t>(from, lengths[op])(random);
      SCOPED_TRACE(operations[op][2] + " killed after request " + std::to_string(at) + " of " +
                   std::to_string(lengths[op]));
      Sim->ResetCounters();
      const pid_t pid = Spawn(operations[op]);
      // Until the request is served, or the run has ended before it (a run may need fewer).
      bool ended = false;
      const auto deadline = std::chrono::steady_clock::now() + kDeadline;
      while (!ended && Sim->ExchangeCount() < at && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) {
          Sim->WaitFor([&] { return Sim->ExchangeCount() >= at; }, std::chrono::milliseconds(20));
        }
      }
      if (!ended) {
        kill(pid, SIGKILL);
        Wait(pid);
      }
      if (Held() == own && HeldActive() == ownActive) continue;  // nothing changed yet

      const std::string id = KeptRecord(own, ownActive);
      ASSERT_FALSE(id.empty()) << "no journal record keeps the table found before";
      ASSERT_EQ(Wait(Spawn({"--port", Sim->PortPath(), "restore", id, "--before", "--serial",
                            "SN-CRASH"})),
                0);
      ++recovered;
      EXPECT_EQ(Held(), own);
      EXPECT_EQ(HeldActive(), ownActive);
    }
  }
  // The kills did catch tables on their way, or the test shows nothing.
  EXPECT_GT(recovered, 0);
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, TableWriteCrash, ::testing::Values(1, 2),
                         [](const auto& Info) { return "Family" + std::to_string(Info.param); });

}  // namespace
}  // namespace qvcal::cli::test
