// write, save and load against the simulator: the table that arrives, the files that result,
// and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "qv2_1/qv2_1_dev.h"
#include "qv2_1/qv2_1_table.h"
#include "tests/cli/cli_sim_fixture.h"

namespace qvcal::cli::test {
namespace {

using FirstFamilyTables = TCliSimTest<1>;
using SecondFamilyTables = TCliSimTest<2>;

const char* const kRows1 =
    "load_tf,current_ma,input_code\n"
    "0,4,\n"
    "5,8,1000\n"
    "10,12,1600\n"
    "15,16,2200\n"
    "20,20,\n";

std::vector<uint8_t> AsVector(const sim::TTable1Image& Image) {
  return std::vector<uint8_t>(Image.begin(), Image.end());
}
std::vector<uint8_t> AsVector(const sim::TTable2Image& Image) {
  return std::vector<uint8_t>(Image.begin(), Image.end());
}

TEST_F(FirstFamilyTables, writeSendsTheTableThatBuildMakes) {
  Built(kRows1, "expected.trr", 1);
  const TRun run = Run({"write", Rows(kRows1)});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(run.Out, "table written (5 points); Таблица активна\n");
  EXPECT_EQ(AsVector(Sim.Table1Image()), Image("expected.trr"));
  EXPECT_TRUE(Sim.Table1Active());
  EXPECT_EQ(Sim.RequestCount(8), 17u);  // the ready query and 16 chunks
  // The poll job runs again afterwards: the live value follows the new table.
  const TRun after = Run({"monitor", "--count", "1"});
  EXPECT_EQ(after.Status, kExitOk) << after.Err;
}

TEST_F(FirstFamilyTables, refusedPointsSendNothingAndARefusedWriteIsStatusOne) {
  // Two neighbouring points with the same input code.
  TRun run = Run({"write", Rows("0,4,100\n10,20,100\n")});
  EXPECT_EQ(run.Status, kExitRefused);
  EXPECT_NE(run.Err.find("Некорректно расставлены точки"), std::string::npos) << run.Err;
  EXPECT_EQ(Sim.RequestCount(8), 0u);

  Sim.SetFault(sim::TFault::RefuseTable, true);
  run = Run({"write", Rows(kRows1)});
  EXPECT_EQ(run.Status, kExitRefused);
  EXPECT_NE(run.Err.find("Невозможно записать таблицу"), std::string::npos) << run.Err;
}

TEST_F(FirstFamilyTables, aTransmitterGoneDuringTheWriteIsStatusThree) {
  Sim.DisconnectAfterChunk(3);
  const TRun run = Run({"write", Rows(kRows1)});
  EXPECT_EQ(run.Status, kExitNoDevice) << run.Err;
  EXPECT_NE(run.Err.find("did not answer (table write)"), std::string::npos) << run.Err;
  EXPECT_FALSE(Sim.Table1Active());
}

TEST_F(FirstFamilyTables, malformedRowsFailBeforeThePortIsOpened) {
  const TRun run = Run({"write", Rows("0,4,100\n10,twenty,4000\n")});
  EXPECT_EQ(run.Status, kExitUsage);
  EXPECT_NE(run.Err.find("rows.csv:2: current_ma 'twenty' is not a number"), std::string::npos)
      << run.Err;
  EXPECT_EQ(Sim.ExchangeCount(), 0u);
  const TRun missing = Run({"write", Dir.Path("missing.csv")});
  EXPECT_EQ(missing.Status, kExitUsage);
  EXPECT_EQ(Sim.ExchangeCount(), 0u);
}

TEST_F(FirstFamilyTables, saveWritesTheTransmittersTableWholeOrNotAtAll) {
  const auto image = sim::MakeTable1Image(std::vector<uint16_t>(4095, 1234));
  Sim.SetTable1(image, true);
  const std::string file = Dir.Write("saved.trr", std::string("old"));
  TRun run = Run({"save", file});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_NE(run.Out.find("QV2.x table saved (8197 bytes, checksum 0x"), std::string::npos);
  EXPECT_EQ(Image("saved.trr"), AsVector(image));
  EXPECT_EQ(Dir.Read("saved.trr").size(), 8197u);

  // The transmitter goes while it sends: no reply is status 3, the old file stays and nothing
  // is left beside it.
  Sim.DisconnectOnCommand(9);
  const auto before = Dir.Read("saved.trr");
  run = Run({"save", file});
  EXPECT_EQ(run.Status, kExitNoDevice);
  EXPECT_NE(run.Err.find("is left as it was"), std::string::npos) << run.Err;
  EXPECT_EQ(Dir.Read("saved.trr"), before);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Dir.Root())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(FirstFamilyTables, aSaveTargetThatCannotBeWrittenFailsBeforeTheTransmitterIsTouched) {
  // A missing folder, a folder in the way, and a folder that takes no file even for root.
  for (const std::string& target :
       {Dir.Path("no/such/folder.trr"), Dir.Root(), std::string("/proc/qvctl-test.trr")}) {
    const TRun run = Run({"save", target});
    EXPECT_EQ(run.Status, kExitUsage) << target;
    EXPECT_NE(run.Err.find(target + ": "), std::string::npos) << run.Err;
    EXPECT_EQ(Sim.ExchangeCount(), 0u) << target;
  }
}

// A FIFO (or a device node such as /dev/null) is no table file: neither replaced by one before
// the transmitter is touched, nor read, which without a writer would hang until Ctrl-C.
TEST_F(FirstFamilyTables, whatIsNoRegularFileIsRefusedAtOnceAsTargetAndAsInput) {
  const std::string fifo = Dir.Path("pipe.trr");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = Dir.Path("link.trr");
  std::filesystem::create_symlink(fifo, link);
  const std::vector<std::vector<std::string>> calls = {
      {"save", fifo}, {"save", link}, {"load", fifo}, {"write", fifo}, {"dump", fifo}};
  for (const auto& args : calls) {
    const TRun run = Run(args);
    EXPECT_EQ(run.Status, kExitUsage) << args[0] << " " << args[1] << ": " << run.Err;
    EXPECT_NE(run.Err.find(args[1] + ": is not a regular file"), std::string::npos) << run.Err;
    EXPECT_EQ(Sim.ExchangeCount(), 0u) << args[0];
  }
  EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(fifo)));
}

TEST_F(FirstFamilyTables, loadSendsTheFilesImageAndRefusesForeignOrDamagedFiles) {
  const std::string file = Built("0,4,500\n10,20,3500\n", "t.trr", 1);
  TRun run = Run({"load", file});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(AsVector(Sim.Table1Image()), Image("t.trr"));
  EXPECT_NE(run.Out.find("table loaded from"), std::string::npos);

  Sim.ResetCounters();
  const std::string foreign = Built("0,4,500\n10,20,3500\n", "two.trr", 2);
  run = Run({"load", foreign});
  EXPECT_EQ(run.Status, kExitUsage);
  EXPECT_NE(run.Err.find("Файл не соотвествует типу датчика"), std::string::npos) << run.Err;
  EXPECT_EQ(Sim.RequestCount(8), 0u);

  std::vector<uint8_t> damaged = Dir.Read("t.trr");
  damaged[5 + 2 * 1000] ^= 0x40;
  const std::string bad = Dir.Write("bad.trr", damaged);
  Sim.ResetCounters();
  run = Run({"load", bad});
  EXPECT_EQ(run.Status, kExitUsage);
  EXPECT_NE(run.Err.find("--force loads it"), std::string::npos) << run.Err;
  EXPECT_EQ(Sim.ExchangeCount(), 0u);  // refused before the search

  // Forced, the image goes out unchanged; this transmitter checks the sum itself and refuses.
  run = Run({"load", bad, "--force"});
  EXPECT_GT(Sim.RequestCount(8), 16u);
  EXPECT_EQ(run.Status, kExitRefused);
  EXPECT_NE(run.Err.find("Невозможно записать таблицу"), std::string::npos) << run.Err;
}

TEST_F(SecondFamilyTables, writeSendsThePointsOfTheTickedRows) {
  TRun run = Run({"write", Rows("0,4,2000\n5,12,\n10,20,30000\n")});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(run.Out, "table written (2 points)\n");
  EXPECT_EQ(Sim.Table2Image(), sim::MakeTable2Image({{2000, 0}, {30000, 26010}}));

  // The next connection reads the new table: code 10500 is now 4 + 16 x 8500 / 28000 mA.
  run = Run({"monitor", "--count", "1"});
  EXPECT_EQ(
      run.Out,
      FormatFixed2(qv2_1::CodeToMicroamps({{2000, 0}, {30000, 26010}}, 10500) / 1000.0) + "\n");
}

TEST_F(SecondFamilyTables, writeWithoutAnyInputCodeIsAUsageErrorAndSendsNothing) {
  // Even with a table that cannot be read at connect, nothing is written over the calibration.
  Sim.SetFault(sim::TFault::NoAnswer, true, qv2_1::kCmdReadTable);
  const auto before = Sim.Table2Image();
  const TRun run = Run({"write", Rows("0,4,\n5,12,\n10,20,\n")});
  EXPECT_EQ(run.Status, kExitUsage);
  EXPECT_NE(run.Err.find("rows.csv: no row has an input code"), std::string::npos) << run.Err;
  EXPECT_EQ(Sim.ExchangeCount(), 0u);
  EXPECT_EQ(Sim.Table2Image(), before);
}

TEST_F(SecondFamilyTables, noReplyIsStatusThreeInEveryCommand) {
  struct TCase {
    uint8_t Silent;  // the command left unanswered
    std::vector<std::string> Args;
  };
  // A table unlike the one the transmitter holds, so that a write that did not go in shows.
  const std::string rows = Rows("0,4,1500\n10,20,21000\n");
  const std::vector<TCase> cases = {
      {112, {"write", rows}},
      {112, {"zero", "correct", "--code", "1500"}},
      {112, {"save", Dir.Path("saved.trr")}},
  };
  for (const TCase& c : cases) {
    Sim.SetFault(sim::TFault::NoAnswer, true, c.Silent);
    const TRun run = Run(c.Args);
    Sim.ClearFaults();
    EXPECT_EQ(run.Status, kExitNoDevice) << c.Args[0] << ": " << run.Err;
    EXPECT_NE(run.Err.find("did not"), std::string::npos) << run.Err;
  }
  EXPECT_FALSE(std::filesystem::exists(Dir.Path("saved.trr")));
  EXPECT_EQ(Sim.Table2Image(), sim::DefaultTable2Image());
}

TEST_F(SecondFamilyTables, refusals) {
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += "0,4," + std::to_string(1000 + 100 * i) + "\n";
  TRun run = Run({"write", Rows(sixteen)});
  EXPECT_EQ(run.Status, kExitRefused);
  EXPECT_NE(run.Err.find("Превышено допустимое количество точек"), std::string::npos) << run.Err;

  run = Run({"write", Rows("0,4,1000\n10,50,20000\n")});
  EXPECT_EQ(run.Status, kExitRefused) << run.Err;
  EXPECT_NE(run.Err.find("Выходной код вне допустимого диапазона"), std::string::npos) << run.Err;
  EXPECT_EQ(Sim.RequestCount(96), 0u);

  Sim.SetFault(sim::TFault::RefuseTable, true);
  run = Run({"write", Rows("0,4,1000\n10,20,20000\n")});
  EXPECT_EQ(run.Status, kExitRefused);
  EXPECT_NE(run.Err.find("Невозможно записать таблицу"), std::string::npos) << run.Err;
}

TEST_F(SecondFamilyTables, saveAndLoadInOneStep) {
  TRun run = Run({"save", Dir.Path("saved.trr")});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(Image("saved.trr"), AsVector(sim::DefaultTable2Image()));

  const std::string file = Built("0,4,1500\n5,12,11000\n10,20,21000\n", "t.trr", 2);
  run = Run({"load", file});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(AsVector(Sim.Table2Image()), Image("t.trr"));

  Sim.ResetCounters();
  const std::string foreign = Built("0,4,500\n10,20,3500\n", "one.trr", 1);
  run = Run({"load", foreign});
  EXPECT_EQ(run.Status, kExitUsage);
  EXPECT_NE(run.Err.find("Файл не соотвествует типу датчика"), std::string::npos) << run.Err;
  EXPECT_EQ(Sim.RequestCount(96), 0u);
}

}  // namespace
}  // namespace qvcal::cli::test
