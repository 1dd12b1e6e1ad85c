// The window's core and qvctl refuse the same tables and write the same ones: each case ticks
// rows in the window on one simulated transmitter and writes the same rows (the window's
// captured codes and currents as ROWS.csv) with qvctl to another, and each table file is
// loaded by both.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cal/table_build.h"
#include "cli/cli_error.h"
#include "form/main_form.h"
#include "journal/journal_file.h"
#include "sim/simulator.h"
#include "tests/cli/cli_test_util.h"
#include "tests/form/sim_form_fixture.h"

namespace qvcal::cli::test {
namespace {

// Copies whichever table the simulator's family holds into plain bytes, so images of either family
// compare as one type.
std::vector<uint8_t> HeldImage(const sim::TSimulator& Sim) {
  if (Sim.Family() == 1) {
    const auto image = Sim.Table1Image();
    return std::vector<uint8_t>(image.begin(), image.end());
  }
  const auto image = Sim.Table2Image();
  return std::vector<uint8_t>(image.begin(), image.end());
}

// One case of ticked rows. The same rows go to the window's download and to qvctl write, and both
// must either refuse with the same text or write the same image.
struct TRowsCase {
  const char* Name;
  int Family;
  std::vector<std::pair<int, double>> Ticks;  // row, load
  const char* Refusal;                        // the message both give; null: both write
};

// The refused cases are a single point, two rows at one load (so both rows capture one code), and
// loads that fall back from 4 to 3 tf.
TEST(FrontEndsAgree, onTheTablesOfTickedRows) {
  const std::vector<TRowsCase> cases = {
      {"second family, one point", 2, {{2, 3.0}}, cal::kPointsErrorText},
      {"first family, two rows on one code", 1, {{1, 2.0}, {3, 2.0}}, cal::kPointsErrorText},
      {"second family, codes turning back",
       2,
       {{1, 2.0}, {3, 4.0}, {4, 3.0}},
       cal::kPointsErrorText},
      {"first family, three points", 1, {{1, 1.0}, {2, 2.0}, {4, 4.0}}, nullptr},
      {"second family, three points", 2, {{0, 0.5}, {2, 2.0}, {5, 5.0}}, nullptr},
  };
  for (const TRowsCase& c : cases) {
    SCOPED_TRACE(c.Name);
    qvcal::test::TSimForm s(c.Family);
    ASSERT_TRUE(s.Started);
    ASSERT_TRUE(s.Connect());
    s.Form().ModeClick(false);  // 4..20 mA, as qvctl --mode 4-20
    for (const auto& [row, load] : c.Ticks) ASSERT_TRUE(s.Tick(row, load).Checked);
    std::string csv;
    // The loop runs to EnabledItems inclusive. Each CSV line is the row's load and current, plus
    // the captured code only when the row is ticked; unticked rows leave the code empty.
    for (int j = 0; j <= s.Form().PointTable.EnabledItems(); ++j) {
      const TPointItem item = s.F->Item(j);
      csv += std::to_string(item.Load) + "," + std::to_string(item.Current) + "," +
             (item.Checked ? std::to_string(item.HwValue) : "") + "\n";
    }
    // The image before the download, so a refusal can be shown to leave the window's transmitter
    // untouched.
    const auto windowBefore = HeldImage(*s.Sim);
    s.View().ErrorBoxes.clear();
    // The window writes first. Its error boxes are cleared beforehand, so only the boxes from this
    // download are counted.
    s.Form().DownloadClick();

    sim::TSimConfig config;
    config.Family = c.Family;
    sim::TSimulator other(config);
    ASSERT_TRUE(other.Start());
    TTempDir dir;
    // qvctl writes the same rows to a fresh simulator of the same family, in the same 4..20 mA
    // range.
    const TRun run = RunCli({"--port", other.PortPath(), "--timeout-s", "20", "write",
                             dir.Write("rows.csv", csv), "--mode", "4-20"});
    // A refusal must be the single error box in the window and must appear in qvctl's standard
    // error, with status kExitRefused.
    if (c.Refusal) {
      EXPECT_EQ(s.View().ErrorBoxes, std::vector<std::string>{c.Refusal});
      EXPECT_EQ(HeldImage(*s.Sim), windowBefore);
      EXPECT_EQ(run.Status, kExitRefused) << run.Err;
      EXPECT_NE(run.Err.find(c.Refusal), std::string::npos) << run.Err;
    } else {
      EXPECT_TRUE(s.View().ErrorBoxes.empty()) << s.View().ErrorBoxes.front();
      EXPECT_EQ(run.Status, kExitOk) << run.Err;
      EXPECT_EQ(HeldImage(*s.Sim), HeldImage(other));
      EXPECT_NE(HeldImage(*s.Sim), windowBefore);
    }
  }
}

// Table files carry a five-byte text header before the raw image: "QV2.3" for the second family,
// "QV2.x" for the first. Each file is loaded into the window and loaded by qvctl into another
// simulator.
TEST(FrontEndsAgree, onTableFiles) {
  struct TFileCase {
    const char* Name;
    int Family;
    std::string Bytes;
    bool Refused;
  };
  // Two points for a whole table, and one point for a table both must refuse.
  const auto two = sim::MakeTable2Image({{1500, 0}, {30000, 26010}});
  const auto one = sim::MakeTable2Image({{1500, 0}});
  // Byte 6 of the file is byte 1 of the image after the five-byte header. Flipping one bit there
  // must be refused.
  std::string damaged = "QV2.3" + std::string(two.begin(), two.end());
  damaged[5 + 1] ^= 0x01;
  std::vector<uint16_t> entries(4095);
  // The entries rise by 11 from 0 to 45034, so they fit in uint16_t and are all distinct.
  for (size_t k = 0; k < entries.size(); ++k) entries[k] = static_cast<uint16_t>(k * 11);
  const auto first = sim::MakeTable1Image(entries);
  std::string badSum = "QV2.x" + std::string(first.begin(), first.end());
  // The flipped bit is image byte 100, which leaves the first family's checksum wrong.
  badSum[5 + 100] ^= 0x01;
  const std::vector<TFileCase> cases = {
      {"second family, whole", 2, "QV2.3" + std::string(two.begin(), two.end()), false},
      {"second family, one point", 2, "QV2.3" + std::string(one.begin(), one.end()), true},
      {"second family, one byte changed", 2, damaged, true},
      {"second family, bytes after the table", 2,
       "QV2.3" + std::string(two.begin(), two.end()) + "junk", true},
      {"first family, whole", 1, "QV2.x" + std::string(first.begin(), first.end()), false},
      {"first family, checksum off", 1, badSum, true},
  };
  for (const TFileCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    // Each case writes its bytes to a fresh directory as table.trr.
    const std::string path = dir.Write("table.trr", c.Bytes);

    qvcal::test::TSimForm s(c.Family);
    ASSERT_TRUE(s.Started);
    ASSERT_TRUE(s.Connect());
    const auto windowBefore = HeldImage(*s.Sim);
    s.View().ErrorBoxes.clear();
    s.View().OpenAnswer = path;
    s.Form().LoadBtnClick();
    // The second family's load fills the table its next download sends.
    if (c.Family == 2 && s.View().ErrorBoxes.empty()) s.Form().DownloadClick();

    sim::TSimConfig config;
    config.Family = c.Family;
    sim::TSimulator other(config);
    ASSERT_TRUE(other.Start());
    const auto otherBefore = HeldImage(other);
    // qvctl loads the same file onto its own fresh simulator, whose image before the load is kept
    // for the refusal check.
    const TRun run = RunCli({"--port", other.PortPath(), "--timeout-s", "20", "load", path});
    if (c.Refused) {
      EXPECT_EQ(s.View().ErrorBoxes.size(), 1u);
      EXPECT_EQ(HeldImage(*s.Sim), windowBefore);
      EXPECT_NE(run.Status, kExitOk);
      EXPECT_EQ(HeldImage(other), otherBefore);
    } else {
      EXPECT_TRUE(s.View().ErrorBoxes.empty()) << s.View().ErrorBoxes.front();
      EXPECT_EQ(run.Status, kExitOk) << run.Err;
      EXPECT_EQ(HeldImage(*s.Sim), HeldImage(other));
      const auto held = HeldImage(other);
      // On success the transmitter holds exactly the file's bytes after the five-byte header.
      EXPECT_EQ(std::string(held.begin(), held.end()), c.Bytes.substr(5));
    }
  }
}

// Journal records, some altered, are restored by the window's RestoreRecord and by qvctl restore.
// Both must refuse, or both must leave the record's image on their transmitters.
TEST(FrontEndsAgree, onRecordsToRestore) {
  struct TRecordCase {
    const char* Name;
    int Family;  // the transmitter's
    journal::TJournalRecord Record;
    bool Refused;
  };
  const std::vector<std::pair<uint16_t, uint16_t>> pairs = {
      {1500, 0}, {9000, 13000}, {30000, 26010}};
  const auto two = sim::MakeTable2Image(pairs);
  std::vector<uint16_t> entries(4095);
  for (size_t k = 0; k < entries.size(); ++k) entries[k] = static_cast<uint16_t>(k * 13);
  const auto one = sim::MakeTable1Image(entries);
  // Builds a finished "write" record. Its Check is read from the image's last two bytes.
  const auto record = [](int Family, std::vector<uint8_t> Image,
                         std::vector<std::pair<uint16_t, uint16_t>> Points) {
    journal::TJournalRecord r;
    r.Operation = "write";
    r.Program = "qvctl";
    r.Family = Family;
    // The last byte is the high byte. For example, trailing bytes 0x34, 0x12 give 0x1234.
    r.Check = static_cast<uint16_t>(Image[Image.size() - 2] | Image[Image.size() - 1] << 8);
    r.Image = std::move(Image);
    for (const auto& [in, out] : Points) r.Points.push_back({in, out});
    r.Done = true;
    return r;
  };
  const std::vector<uint8_t> second(two.begin(), two.end()), first(one.begin(), one.end());
  // Reordering the listed points must still restore, while a changed or missing point must be
  // refused.
  std::vector<TRecordCase> cases = {
      {"second family, as recorded", 2, record(2, second, pairs), false},
      {"second family, its points listed in another order", 2,
       record(2, second, {pairs[2], pairs[0], pairs[1]}), false},
      {"second family, a point of the list changed", 2,
       record(2, second, {pairs[0], {9000, 13001}, pairs[2]}), true},
      {"second family, a point missing from the list", 2, record(2, second, {pairs[0], pairs[2]}),
       true},
      {"second family, the CRC listed is another", 2, record(2, second, pairs), true},
      {"second family, a byte of the image changed", 2, record(2, second, pairs), true},
      {"first family, as recorded", 1, record(1, first, {}), false},
      {"first family, the checksum listed is another", 1, record(1, first, {}), true},
      {"a first-family table for a second-family transmitter", 2, record(1, first, {}), true},
  };
  *cases[4].Record.Check ^= 0x0100;
  // Cases 4, 5 and 7 are altered after they are built. Case 4 flips the high byte of its check,
  // case 5 flips image byte 6, and case 7 flips the low byte of its check.
  cases[5].Record.Image[6] ^= 0x01;
  *cases[7].Record.Check ^= 0x0001;

  TTempDir dir;
  const std::string db = dir.Path("records.db");
  // Both front ends read records from the database this variable names, so each case's record can
  // be found by id.
  setenv("QVCAL_DB", db.c_str(), 1);
  for (const TRecordCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string id;
    // An empty return means the record was appended and id filled in. The record is then read back
    // from the database, so the window restores the stored JSON.
    ASSERT_EQ(journal::AppendRecord(c.Record, &id), "");
    journal::TJson recorded;
    for (const auto& r : journal::ReadJournal(db).Records) {
      if (journal::TextField(r, "id") == id) recorded = r;
    }
    ASSERT_TRUE(recorded.is_object());

    qvcal::test::TSimForm s(c.Family);
    ASSERT_TRUE(s.Started);
    ASSERT_TRUE(s.Connect());
    const auto windowBefore = HeldImage(*s.Sim);
    s.View().ErrorBoxes.clear();
    // The reason returned is empty when the restore succeeded. On refusal it is also the window's
    // only error box.
    const std::string reason = s.Form().RestoreRecord(recorded, false);

    sim::TSimConfig config;
    config.Family = c.Family;
    sim::TSimulator other(config);
    ASSERT_TRUE(other.Start());
    const auto otherBefore = HeldImage(other);
    // qvctl restores the same record by id onto its own fresh simulator.
    const TRun run = RunCli({"--port", other.PortPath(), "--timeout-s", "20", "restore", id});
    if (c.Refused) {
      EXPECT_FALSE(reason.empty());
      EXPECT_EQ(s.View().ErrorBoxes, std::vector<std::string>{reason});
      EXPECT_EQ(HeldImage(*s.Sim), windowBefore);
      EXPECT_NE(run.Status, kExitOk);
      EXPECT_EQ(HeldImage(other), otherBefore);
    } else {
      EXPECT_EQ(reason, "") << reason;
      EXPECT_EQ(run.Status, kExitOk) << run.Err;
      // After a restore both transmitters hold exactly the record's image.
      EXPECT_EQ(HeldImage(*s.Sim), c.Record.Image);
      EXPECT_EQ(HeldImage(other), c.Record.Image);
    }
  }
  // The variable is cleared so later tests do not use this test's database.
  unsetenv("QVCAL_DB");
}

}  // namespace
}  // namespace qvcal::cli::test
