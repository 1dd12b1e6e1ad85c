// The one table write sequence against the simulator: nothing is sent when the table found
// before cannot be kept (backup folder or journal), and a lost answer is decided by the table
// read again.
#include "cal/table_write.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <vector>

#include "cal/transmitter.h"
#include "journal/journal_file.h"
#include "tests/qv2/qv2_fixture.h"

namespace qvcal::cal {
namespace {

// Each test gets its own folder under the temp directory, named from the process id and the test's
// name. The backup folder and the journal file are pointed into it through QVCAL_BACKUP_DIR and
// QVCAL_JOURNAL, and the first test shows that the write sequence reads both.
class TableWriteSequence : public qv2::test::QV2SimTest {
 protected:
  void SetUp() override {
    QV2SimTest::SetUp();
    Folder = std::filesystem::temp_directory_path() /
             ("qvcal-cal-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(Folder);
    ::setenv("QVCAL_BACKUP_DIR", (Folder / "backup").c_str(), 1);
    ::setenv("QVCAL_JOURNAL", (Folder / "journal.jsonl").c_str(), 1);
  }
  // QVCAL_JOURNAL is set to "off" rather than unset. remove_all takes an error_code, so a cleanup
  // that fails cannot throw out of TearDown.
  void TearDown() override {
    ::unsetenv("QVCAL_BACKUP_DIR");
    ::setenv("QVCAL_JOURNAL", "off", 1);
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
  }
  // Builds a valid first-family image from two points (code 100 at 4 mA, code 4000 at 20 mA). Each
  // step is checked with EXPECT, so a failure is reported and the image is still returned.
  std::vector<uint8_t> NewImage() {
    qv2::TTable table;
    EXPECT_TRUE(table.AppendPoint(100, false, 4.0));
    EXPECT_TRUE(table.AppendPoint(4000, false, 20.0));
    EXPECT_TRUE(table.BuildImage(false));
    return std::vector<uint8_t>(table.Image.begin(), table.Image.end());
  }
  std::filesystem::path Folder;
};

// Each case points one variable inside /proc, where no folder can be made. The write must stop at
// that step with no load-table request sent, and the simulator must still hold its table.
TEST_F(TableWriteSequence, nothingIsSentWhenTheTableFoundBeforeCannotBeKept) {
  Connect();
  const auto tx = TransmitterOf(Dev.get(), nullptr);
  const auto held = Sim.Table1Image();
  struct TCase {
    const char* Variable;
    const char* Value;
    TTableStep Step;
  } cases[] = {{"QVCAL_BACKUP_DIR", "/proc/qvcal-no-folder", TTableStep::Backup},
               {"QVCAL_JOURNAL", "/proc/qvcal-no-folder/journal.jsonl", TTableStep::Journal}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Variable);
    // SetUp set both variables, so getenv is not null here and the value can be put back after the
    // call.
    const std::string saved = ::getenv(c.Variable);
    ::setenv(c.Variable, c.Value, 1);
    // Counters are cleared so that RequestCount sees only this write.
    Sim.ResetCounters();
    journal::TJournalRecord rec;
    rec.Operation = "write";
    rec.Family = 1;
    // The variable is restored before any check, so the next case fails only at its own step and
    // not at the one this case broke.
    const TTableChangeOutcome out = WriteTableImage(*tx, NewImage(), {}, rec, {});
    ::setenv(c.Variable, saved.c_str(), 1);
    EXPECT_FALSE(out.Done);
    EXPECT_FALSE(out.Touched);
    EXPECT_EQ(out.FailedAt, c.Step);
    EXPECT_EQ(Sim.RequestCount(qv2::kCmdLoadTable), 0u);
    EXPECT_TRUE(Sim.Table1Image() == held);
  }
}

TEST_F(TableWriteSequence, aDamagedImageIsRefusedBeforeTheTransmitterIsAsked) {
  Connect();
  const auto tx = TransmitterOf(Dev.get(), nullptr);
  std::vector<uint8_t> image = NewImage();
  image[10] ^= 0x01;  // entry 5 no longer adds up to entry 4095
  Sim.ResetCounters();
  journal::TJournalRecord rec;
  const TTableChangeOutcome out = WriteTableImage(*tx, image, {}, rec, {});
  EXPECT_EQ(out.FailedAt, TTableStep::Check);
  EXPECT_EQ(out.Failure, TCalFailure::BadInput);
  // No read-table request either: the image's own check comes before the transmitter is asked for
  // anything.
  EXPECT_EQ(Sim.RequestCount(qv2::kCmdReadTable), 0u);
  EXPECT_EQ(Sim.RequestCount(qv2::kCmdLoadTable), 0u);
}

// A successful write leaves exactly two journal records: a "started" one written before sending,
// and a final one that completes it and gives the readback result.
TEST_F(TableWriteSequence, aWriteIsStartedKeptSentReadBackAndCompleted) {
  Connect();
  const auto tx = TransmitterOf(Dev.get(), nullptr);
  const auto before = Sim.Table1Image();
  const std::vector<uint8_t> image = NewImage();
  journal::TJournalRecord rec;
  rec.Operation = "write";
  rec.Family = 1;
  const TTableChangeOutcome out = WriteTableImage(*tx, image, {}, rec, {});
  ASSERT_TRUE(out.Done) << out.Message;
  EXPECT_EQ(out.Held, THeldTable::Sent);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), Sim.Table1Image().begin()));
  // The started record keeps the table found before; the final one names it.
  const auto records = journal::ReadJournal((Folder / "journal.jsonl").string()).Records;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["outcome"], "started");
  // The started record's "before" holds the table the simulator had before the write.
  EXPECT_EQ(journal::ImageOfRecord(journal::BeforeOfRecord(records[0])),
            std::vector<uint8_t>(before.begin(), before.end()));
  EXPECT_EQ(records[1]["completes"], records[0]["id"]);
  EXPECT_EQ(records[1]["readback"], "match");
  ASSERT_TRUE(std::filesystem::exists(out.BackupFile));
  EXPECT_EQ(std::filesystem::file_size(out.BackupFile), 8197u);
}

}  // namespace
}  // namespace qvcal::cal
