// The calibration journal as qvctl keeps it: a record per table change that equals what the
// transmitter received, journal listing, restore of a recorded table, and read-back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "journal/journal_file.h"
#include "qv2_1/qv2_1_dev.h"
#include "qvcal_version.h"
#include "tests/cli/cli_sim_fixture.h"

namespace qvcal::cli::test {
namespace {

// Every test keeps its journal in its own folder.
template <int Family>
class TJournalTest : public TCliSimTest<Family> {
 protected:
  TJournalTest() {
    JournalPath = this->Dir.Path("data/qvcal/journal.jsonl");
    setenv("QVCAL_JOURNAL", JournalPath.c_str(), 1);
  }
  ~TJournalTest() override { unsetenv("QVCAL_JOURNAL"); }
  // The completed records (each change of a table is also recorded as started before it).
  std::vector<journal::TJson> Records() {
    std::vector<journal::TJson> done;
    for (auto& r : journal::ReadJournal(JournalPath).Records) {
      if (r.value("outcome", "") != "started") done.push_back(r);
    }
    return done;
  }
  std::string JournalPath;
};
using FirstFamilyJournal = TJournalTest<1>;
using SecondFamilyJournal = TJournalTest<2>;

const char* const kRows1 = "0,4,\n5,8,1000\n10,12,1600\n15,16,2200\n20,20,\n";
const char* const kRows2 = "0,4,1500\n10,12,9000\n20,20,30000\n";

template <typename TImage>
std::vector<uint8_t> AsVector(const TImage& Image) {
  return std::vector<uint8_t>(Image.begin(), Image.end());
}

TEST_F(FirstFamilyJournal, aWriteIsRecordedAsTheTransmitterReceivedIt) {
  const TRun run = Run({"write", Rows(kRows1), "--mode", "4-20"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  const journal::TJson& r = records[0];
  EXPECT_EQ(journal::ImageOfRecord(r), AsVector(Sim.Table1Image()));
  EXPECT_EQ(r["operation"], "write");
  EXPECT_EQ(r["program"], "qvctl");
  EXPECT_EQ(r["version"], QVCAL_VERSION);
  EXPECT_EQ(r["family"], 1);
  EXPECT_EQ(r["ident"], "QV2.2");
  EXPECT_EQ(r["range"], "4..20 mA");
  EXPECT_EQ(r["port"], Sim.PortPath());
  EXPECT_EQ(r["outcome"], "done");
  EXPECT_EQ(r["readback"], "match");
  ASSERT_EQ(r["rows"].size(), 5u);
  EXPECT_EQ(r["rows"][1]["code"], 1000);
  EXPECT_EQ(r["rows"][1]["ticked"], true);
  EXPECT_EQ(r["rows"][0]["ticked"], false);
  // The zero point and the full-load point the table adds around the three ticked rows.
  EXPECT_EQ(r["points"].size(), 5u);
  EXPECT_EQ(r["checksum"], Sim.Table1Image()[8190] | Sim.Table1Image()[8191] << 8);
  EXPECT_EQ(r["time"].get<std::string>().back(), 'Z');
}

TEST_F(FirstFamilyJournal, refusalsZeroAndEraseAreRecordedWithTheSystemsMessage) {
  Sim.SetFault(sim::TFault::RefuseTable, true);
  EXPECT_EQ(Run({"write", Rows(kRows1)}).Status, kExitRefused);
  Sim.SetFault(sim::TFault::RefuseTable, false);
  EXPECT_EQ(Run({"zero", "set"}).Status, kExitOk);
  EXPECT_EQ(Run({"erase"}).Status, kExitOk);
  const auto records = Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["outcome"], "refused");
  // The system's message, then which table the transmitter holds, read again after the refusal.
  EXPECT_EQ(records[0]["message"],
            "Невозможно записать таблицу; the transmitter still holds the table found before");
  EXPECT_EQ(records[0]["readback"], "mismatch");
  EXPECT_EQ(records[1]["operation"], "zero set");
  EXPECT_EQ(records[2]["operation"], "erase");
  EXPECT_EQ(records[2]["outcome"], "done");

  // The listing: one line a record, and --last.
  const TRun list = Run({"journal", "--last", "2"});
  ASSERT_EQ(list.Status, kExitOk) << list.Err;
  const auto lines = Lines(list.Out);
  ASSERT_EQ(lines.size(), 2u);
  // The erase was recorded as started before the transmitter was touched, then as done.
  EXPECT_NE(lines[0].find("  erase  family 1 QV2.2  "), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("  erase  family 1 QV2.2  "), std::string::npos) << lines[1];
  const TRun json = Run({"journal", "--json", "--last", "1"});
  EXPECT_EQ(journal::TJson::parse(json.Out)["id"], records[2]["id"]);
}

TEST_F(FirstFamilyJournal, restorePutsARecordedTableBackByteForByte) {
  ASSERT_EQ(Run({"write", Rows(kRows1)}).Status, kExitOk);
  const auto first = AsVector(Sim.Table1Image());
  ASSERT_EQ(Run({"write", Rows("0,4,100\n10,20,3000\n")}).Status, kExitOk);
  ASSERT_NE(AsVector(Sim.Table1Image()), first);
  const std::string id = Records()[0]["id"];
  const TRun run = Run({"restore", id});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(AsVector(Sim.Table1Image()), first);
  const auto records = Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2]["operation"], "restore");
  EXPECT_EQ(records[2]["source"], id);
  EXPECT_EQ(records[2]["readback"], "match");

  EXPECT_EQ(Run({"restore", "20000101-000000-dead"}).Status, kExitUsage);
}

TEST_F(FirstFamilyJournal, aReadBackMismatchFailsTheWriteAndIsRecorded) {
  Sim.SetFault(sim::TFault::ReadBack, true);
  TRun run = Run({"write", Rows(kRows1)});
  EXPECT_EQ(run.Status, kExitRefused);
  EXPECT_NE(run.Err.find("read-back: the transmitter's table differs"), std::string::npos)
      << run.Err;
  // --no-readback does not look.
  run = Run({"write", Rows(kRows1), "--no-readback"});
  EXPECT_EQ(run.Status, kExitOk) << run.Err;
  const auto records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["outcome"], "refused");
  EXPECT_EQ(records[0]["readback"], "mismatch");
  EXPECT_EQ(records[1]["readback"], "skipped");
}

// Without the record written before the transfer, a crash could lose the table found before:
// the transmitter is not touched.
TEST_F(FirstFamilyJournal, aJournalThatCannotBeWrittenStopsTheWriteBeforeAnythingIsSent) {
  setenv("QVCAL_JOURNAL", "/proc/qvcal-journal-test/journal.jsonl", 1);
  const auto own = AsVector(Sim.Table1Image());
  Sim.ResetCounters();
  const TRun run = Run({"write", Rows(kRows1)});
  EXPECT_EQ(run.Status, kExitUsage) << run.Err;
  EXPECT_NE(run.Err.find("the journal cannot be written"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("/proc/qvcal-journal-test/journal.db"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("nothing was written"), std::string::npos) << run.Err;
  EXPECT_EQ(Sim.RequestCount(8), 0u);
  EXPECT_EQ(AsVector(Sim.Table1Image()), own);
}

TEST_F(SecondFamilyJournal, writeRestoreAndReadBackOfTheSecondFamily) {
  ASSERT_EQ(Run({"write", Rows(kRows2)}).Status, kExitOk);
  const auto written = AsVector(Sim.Table2Image());
  auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(journal::ImageOfRecord(records[0]), written);
  EXPECT_EQ(records[0]["mode"], "Калибровка");
  EXPECT_EQ(records[0]["points"].size(), 3u);
  EXPECT_EQ(records[0]["crc"], written[62] | written[63] << 8);

  ASSERT_EQ(Run({"zero", "correct", "--code", "1200"}).Status, kExitOk);
  ASSERT_NE(AsVector(Sim.Table2Image()), written);
  const TRun run = Run({"restore", records[0]["id"]});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(AsVector(Sim.Table2Image()), written);

  Sim.SetFault(sim::TFault::ReadBack, true);
  EXPECT_EQ(Run({"write", Rows(kRows2)}).Status, kExitRefused);
  records = Records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1]["zero_code"], 1200);
  EXPECT_EQ(records[3]["readback"], "mismatch");
}

// The table a transmitter held before a write, its first calibration included, is kept in
// the write's record, and restore --before puts it back as it was: the same bytes and, for the
// first family, active or not as it was.
TEST_F(FirstFamilyJournal, restoreBeforeUndoesAWriteEvenTheFirstCalibration) {
  std::vector<uint16_t> entries;
  for (uint16_t k = 0; k < 4095; ++k) entries.push_back(static_cast<uint16_t>(k * 13 + 7));
  const sim::TTable1Image own = sim::MakeTable1Image(entries);
  struct TCase {
    const char* Name;
    sim::TTable1Image Image;
    bool Active;
  };
  const std::vector<TCase> cases{{"never calibrated", sim::TTable1Image{}, false},
                                 {"a table of its own", own, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Sim.SetTable1(c.Image, c.Active);
    ASSERT_EQ(Run({"write", Rows(kRows1)}).Status, kExitOk);
    ASSERT_NE(AsVector(Sim.Table1Image()), AsVector(c.Image));
    const journal::TJson write = Records().back();
    const journal::TJson& before = journal::BeforeOfRecord(write);
    EXPECT_EQ(journal::ImageOfRecord(before), AsVector(c.Image));
    EXPECT_EQ(before["checksum"], c.Image[8190] | c.Image[8191] << 8);
    EXPECT_EQ(before["table_active"], c.Active);

    const TRun run = Run({"restore", write["id"], "--before"});
    ASSERT_EQ(run.Status, kExitOk) << run.Err;
    EXPECT_EQ(AsVector(Sim.Table1Image()), AsVector(c.Image));
    EXPECT_EQ(Sim.Table1Active(), c.Active);
    const journal::TJson restore = Records().back();
    EXPECT_EQ(restore["source"], write["id"].get<std::string>() + " before");
    EXPECT_EQ(restore["readback"], "match");
    // The restore keeps what it replaced too: the write's table.
    EXPECT_EQ(journal::ImageOfRecord(journal::BeforeOfRecord(restore)),
              journal::ImageOfRecord(write));
  }
  // A record without a table found before (a zero set) has nothing to put back.
  ASSERT_EQ(Run({"zero", "set"}).Status, kExitOk);
  const TRun none = Run({"restore", Records().back()["id"], "--before"});
  EXPECT_EQ(none.Status, kExitUsage);
  EXPECT_NE(none.Err.find("holds no whole table read before it"), std::string::npos) << none.Err;
}

TEST_F(SecondFamilyJournal, restoreBeforeUndoesAWriteEvenTheFirstCalibration) {
  const auto own = AsVector(Sim.Table2Image());
  ASSERT_EQ(Run({"write", Rows(kRows2)}).Status, kExitOk);
  ASSERT_NE(AsVector(Sim.Table2Image()), own);
  const journal::TJson write = Records().back();
  EXPECT_EQ(journal::ImageOfRecord(journal::BeforeOfRecord(write)), own);
  EXPECT_EQ(journal::BeforeOfRecord(write)["crc"], own[62] | own[63] << 8);
  const TRun run = Run({"restore", write["id"], "--before"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(AsVector(Sim.Table2Image()), own);
}

// A recorded image that the table cannot be rebuilt into byte for byte (here its CRC is off)
// is not sent at all: a restore that wrote other bytes would still read back as written.
TEST_F(SecondFamilyJournal, aDamagedRecordedTableIsNotRestored) {
  journal::TJournalRecord damaged;
  damaged.Operation = "write";
  damaged.Program = "qvctl";
  damaged.Family = 2;
  const auto image = sim::MakeTable2Image({{1500, 0}, {30000, 26010}});
  damaged.Image.assign(image.begin(), image.end());
  damaged.Image[62] ^= 0x01;
  damaged.Done = true;
  std::string id;
  ASSERT_EQ(journal::AppendRecordTo(JournalPath, damaged, &id), "");
  const auto own = AsVector(Sim.Table2Image());
  Sim.ResetCounters();
  const TRun run = Run({"restore", id});
  EXPECT_EQ(run.Status, kExitRefused);
  EXPECT_NE(run.Err.find("cannot be sent as recorded"), std::string::npos) << run.Err;
  EXPECT_EQ(Sim.RequestCount(96), 0u);
  EXPECT_EQ(AsVector(Sim.Table2Image()), own);
}

// A transmitter that does not send its own table gets no new one: what it held could not be
// undone. --allow-unread-before writes anyway and the record says the table was not read.
TEST_F(SecondFamilyJournal, aTableThatCannotBeReadFirstIsNotReplaced) {
  const auto own = AsVector(Sim.Table2Image());
  Sim.SetFault(sim::TFault::NoAnswer, true, qv2_1::kCmdReadTable);
  Sim.ResetCounters();
  const TRun refused = Run({"write", Rows(kRows2)});
  EXPECT_EQ(refused.Status, kExitNoDevice);
  EXPECT_NE(refused.Err.find("did not send its own table"), std::string::npos) << refused.Err;
  EXPECT_EQ(Sim.RequestCount(96), 0u);
  EXPECT_EQ(AsVector(Sim.Table2Image()), own);

  const TRun forced = Run({"write", Rows(kRows2), "--allow-unread-before", "--no-readback"});
  EXPECT_EQ(forced.Status, kExitOk) << forced.Err;
  EXPECT_NE(forced.Err.find("warning: the transmitter did not send its own table"),
            std::string::npos)
      << forced.Err;
  const auto records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["outcome"], "refused");
  EXPECT_FALSE(records[0].contains("image"));
  EXPECT_EQ(records[1]["outcome"], "done");
  EXPECT_EQ(records[1]["before"], "unread");
}

TEST_F(FirstFamilyJournal, theTraceOfATableWriteShowsEveryFrameWithItsVerdict) {
  // The ready query's first reply comes with a bad sum; the tool asks again.
  Sim.SetFault(sim::TFault::WrongCheck, true, 8, 1);
  const std::string trace = Dir.Path("trace.txt");
  const TRun run = Run({"--trace", trace, "write", Rows(kRows1), "--no-readback"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  const auto bytes = Dir.Read("trace.txt");
  const auto lines = Lines(std::string(bytes.begin(), bytes.end()));
  const std::regex frame(
      R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6} ([IO]) (c0[0-9a-f]*c1) port=(\S+) cmd=(\d+|-) (sum|crc)=(ok|bad)$)");
  size_t sent8 = 0;
  size_t badReplies = 0;
  size_t goodReplies8 = 0;
  bool opened = false;
  bool timedOut = false;
  for (const auto& line : lines) {
    std::smatch m;
    if (std::regex_match(line, m, frame)) {
      EXPECT_EQ(m[3], Sim.PortPath()) << line;
      if (m[1] == "O") {
        EXPECT_EQ(m[6], "ok") << line;  // the tool's own frames always check
        if (m[4] == "8") ++sent8;
      } else if (m[6] == "bad") {
        ++badReplies;
        EXPECT_EQ(m[4], "8") << line;
      } else if (m[4] == "8") {
        ++goodReplies8;
      }
      continue;
    }
    ASSERT_NE(line.find(" - port="), std::string::npos) << "neither frame nor event: " << line;
    if (line.find(" open") != std::string::npos) opened = true;
    if (line.find(" time-out cmd=8") != std::string::npos) timedOut = true;
  }
  EXPECT_TRUE(opened);
  EXPECT_EQ(badReplies, 1u);
  EXPECT_TRUE(timedOut);  // the reply with the bad sum is no reply
  // Every request the transmitter took is in the trace, and every reply it sent.
  EXPECT_EQ(sent8, Sim.RequestCount(8));
  EXPECT_EQ(goodReplies8 + badReplies, Sim.RequestCount(8));
}

// The second family's frames carry a CRC: a reply with a wrong one (to a read of the
// transmitter's table) is traced as such, and every table read and the write are there.
TEST_F(SecondFamilyJournal, theTraceShowsCrcVerdictsIncludingABadReply) {
  Sim.SetFault(sim::TFault::WrongCheck, true, qv2_1::kCmdReadTable, 1);
  const std::string trace = Dir.Path("trace.txt");
  // Whichever read of the table gets the bad reply, the write goes on.
  const TRun run = Run({"--trace", trace, "write", Rows(kRows2), "--allow-unread-before"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  const auto bytes = Dir.Read("trace.txt");
  // Discovery's probes in the first family's framing carry a sum.
  const std::regex frame(R"(^\S+ ([IO]) (c0[0-9a-f]*c1) port=\S+ cmd=(\d+|-) (sum|crc)=(ok|bad)$)");
  size_t badReplies = 0;
  size_t tableReads = 0;
  size_t tableWrites = 0;
  for (const auto& line : Lines(std::string(bytes.begin(), bytes.end()))) {
    std::smatch m;
    if (!std::regex_match(line, m, frame)) {
      ASSERT_NE(line.find(" - port="), std::string::npos) << "neither frame nor event: " << line;
      continue;
    }
    if (m[4] != "crc") continue;
    if (m[1] == "O") {
      EXPECT_EQ(m[5], "ok") << line;
      if (m[3] == "112") ++tableReads;
      if (m[3] == "96") ++tableWrites;
    } else if (m[5] == "bad") {
      ++badReplies;
      EXPECT_EQ(m[3], "112") << line;
    }
  }
  EXPECT_EQ(badReplies, 1u);
  // The table read before, the write, and the read-back (and any read of the connection).
  EXPECT_EQ(tableReads, Sim.RequestCount(qv2_1::kCmdReadTable));
  EXPECT_GE(tableReads, 2u);
  EXPECT_EQ(tableWrites, 1u);
}

TEST(CliReport, certificatesAreForCalibrationsAndRecordTheLaboratoryAtTheFirstIssue) {
  TTempDir dir;
  const std::string journalPath = dir.Path("journal.jsonl");
  setenv("QVCAL_JOURNAL", journalPath.c_str(), 1);
  setenv("QVCAL_INSTRUMENTS", dir.Path("instruments.json").c_str(), 1);
  std::vector<uint16_t> entries(4095);
  for (size_t k = 0; k < entries.size(); ++k) entries[k] = static_cast<uint16_t>(16 * k);
  const auto image = sim::MakeTable1Image(entries);
  const auto append = [&](const char* Operation) {
    journal::TJournalRecord rec;
    rec.Operation = Operation;
    rec.Program = "qvctl";
    rec.Family = 1;
    rec.Ident = "QV2.2";
    rec.Mode24 = true;
    rec.Identity.Serial = "SN-7";
    rec.Rows = {{0, 4.0, 0, false}, {5, 12.0, 2048, true}};
    rec.Points = {{2048, 32768}};
    rec.Image.assign(image.begin(), image.end());
    rec.Check = 0xBEEF;
    rec.Done = true;
    std::string id;
    EXPECT_EQ(journal::AppendRecordTo(journalPath, rec, &id), "");
    return id;
  };
  const std::string write = append("write");
  const std::string restore = append("restore");
  // A table write without verification runs, and a restore, make no certificate.
  TRun run = RunCli({"report", "--id", write, "-o", dir.Path("w.html")});
  EXPECT_EQ(run.Status, kExitUsage);
  EXPECT_NE(run.Err.find("without an as-found or as-left run"), std::string::npos) << run.Err;
  run = RunCli({"report", "--id", restore, "-o", dir.Path("r.html")});
  EXPECT_EQ(run.Status, kExitUsage);
  EXPECT_NE(run.Err.find("history"), std::string::npos) << run.Err;
  EXPECT_EQ(RunCli({"report", "--serial", "SN-7", "-o", dir.Path("s.pdf")}).Status, kExitUsage);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("s.pdf")));

  const std::string calibration = append("calibrate");
  dir.Write("instruments.json",
            std::string(R"({"laboratory": {"name": "Лаборатория №3", "accreditation": "RA-1"},
                "force_machine": {"name": "FM-50", "serial": "123", "certificate": "C-9",
                "due": "2027-06-01"}, "temperature_c": 21.5, "authoriser": "A. Tester"})"));
  // A certificate that cannot be written takes no number: the next one is the first.
  run = RunCli({"report", "--serial", "SN-7", "-o", dir.Path("none/c.html")});
  EXPECT_EQ(run.Status, kExitUsage);
  EXPECT_NE(run.Err.find("the folder takes no file"), std::string::npos) << run.Err;
  run = RunCli({"report", "--serial", "SN-7", "-o", dir.Path("c.html"), "--json"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  const auto out = journal::TJson::parse(run.Out);
  EXPECT_EQ(out["record"], calibration);
  EXPECT_EQ(out["serial"], "SN-7");
  EXPECT_EQ(out["conformity"], "not stated");
  EXPECT_EQ(out["certificate"], "QVC-000001");
  const auto readHtml = [&dir] {
    const auto bytes = dir.Read("c.html");
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string html = readHtml();
  // The conditions are the calibration record's (none here), never the instruments file's.
  for (const char* item : {"Лаборатория №3", "RA-1", "<td>FM-50</td><td>123</td><td>C-9</td>",
                           "2027-06-01", "<th>Conditions</th><td>not recorded</td>", "A. Tester",
                           "0xBEEF", "no as-left verification", "SN-7"}) {
    EXPECT_NE(html.find(item), std::string::npos) << item;
  }
  EXPECT_EQ(html.find("21.5 °C"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);

  // The laboratory edited since: a re-issue prints what the first issue recorded, unless told.
  dir.Write("instruments.json",
            std::string(R"({"laboratory": {"name": "Lab 4"}, "authoriser": "B. Other"})"));
  run = RunCli({"report", "--id", calibration, "-o", dir.Path("c.html"), "--json"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(journal::TJson::parse(run.Out)["certificate"], "QVC-000001 rev. 1");
  EXPECT_NE(readHtml().find("Лаборатория №3"), std::string::npos);
  EXPECT_NE(readHtml().find("A. Tester"), std::string::npos);
  run = RunCli({"report", "--id", calibration, "-o", dir.Path("c.html"), "--current-settings"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_NE(readHtml().find("Lab 4"), std::string::npos);
  EXPECT_NE(readHtml().find("B. Other"), std::string::npos);
  EXPECT_EQ(readHtml().find("Лаборатория №3"), std::string::npos);
  // Only the names the command writes.
  EXPECT_EQ(RunCli({"report", "-o", dir.Path("c.txt")}).Status, kExitUsage);
  EXPECT_EQ(
      RunCli({"report", "--id", calibration, "--serial", "SN-7", "-o", dir.Path("c.pdf")}).Status,
      kExitUsage);
  unsetenv("QVCAL_INSTRUMENTS");
  unsetenv("QVCAL_JOURNAL");
}

TEST(CliReport, aCertificateTakesTheVerificationsOfItsOwnTransmitterSession) {
  TTempDir dir;
  const std::string journalPath = dir.Path("journal.jsonl");
  setenv("QVCAL_JOURNAL", journalPath.c_str(), 1);
  const auto image = sim::MakeTable1Image(std::vector<uint16_t>(4095, 100));
  // "C": the calibration reported; "F"/"L": an as-found/as-left run of its transmitter;
  // "f": an as-found run on another port; "t": another transmitter on the same port.
  const auto append = [&](char Kind) {
    if (Kind == 'x') {
      // A line edited by hand into fields of the wrong types: passed over.
      std::ofstream(journalPath, std::ios::app)
          << R"({"id": 5, "port": ["/dev/ttyS0"], "family": "one", "outcome": 7, )"
          << R"("verification": {"run": 1, "pass": "yes"}})"
          << "\n";
      return std::string("5");
    }
    journal::TJournalRecord rec;
    rec.Program = "qvctl";
    rec.Family = 1;
    rec.Port = Kind == 'f' ? "/dev/ttyS1" : "/dev/ttyS0";
    rec.Ident = Kind == 't' ? "QV2.1" : "QV2.2";
    rec.Done = true;
    if (Kind == 'C') {
      rec.Operation = "calibrate";
      rec.Image.assign(image.begin(), image.end());
    } else {
      rec.Operation = "verify";
      rec.Verification = {{"run", Kind == 'L' ? "as-left" : "as-found"},
                          {"tolerance_pct", 1},
                          {"span_ma", 16},
                          {"cycles", 1},
                          {"points", journal::TJson::array()},
                          {"pass", true}};
    }
    std::string id;
    EXPECT_EQ(journal::AppendRecordTo(journalPath, rec, &id), "");
    return id;
  };
  struct TCase {
    const char* Journal;
    int AsFound;  // the index in Journal of the run shown, or -1
    int AsLeft;
  };
  const TCase cases[] = {
      {"FfCLfL", 0, 5},  // the last as-left run; another port's runs do not count
      {"FFLCFL", -1,
       -1},  // an as-left run closes the session before, an as-found run opens the next
      {"FtCtL", -1, -1},  // another transmitter on the port ends the session both ways
      {"FCLCL", 0, 2},    // the next calibration opens a session of its own
      {"FxCxL", 0, 4},
  };
  for (const TCase& c : cases) {
    std::remove(journalPath.c_str());
    std::vector<std::string> ids;
    for (const char* k = c.Journal; *k; ++k) ids.push_back(append(*k));
    const std::string calibration = ids[std::string(c.Journal).find('C')];
    const TRun run = RunCli({"report", "--id", calibration, "--dcc", dir.Path("r.xml")});
    ASSERT_EQ(run.Status, kExitOk) << run.Err;
    const auto bytes = dir.Read("r.xml");
    const std::string xml(bytes.begin(), bytes.end());
    const auto shown = [&xml, &ids](const char* Run, int Index) {
      const std::string head = std::string("<dcc:measurementResult refType=\"") + Run + "\">";
      const size_t at = xml.find(head);
      if (at == std::string::npos) return Index < 0;
      const std::string wanted =
          "Verification record " + ids[static_cast<size_t>(std::max(Index, 0))] + " of ";
      return Index >= 0 && xml.find(wanted, at) == xml.find("Verification record ", at);
    };
    EXPECT_TRUE(shown("qvcal_asFound", c.AsFound)) << c.Journal << "\n" << xml;
    EXPECT_TRUE(shown("qvcal_asLeft", c.AsLeft)) << c.Journal << "\n" << xml;
  }
  unsetenv("QVCAL_JOURNAL");
}

TEST(CliReport, plotDrawsATableFilesCurve) {
  TTempDir dir;
  const std::string rows = dir.Write("rows.csv", std::string("0,4,1000\n10,20,20000\n"));
  ASSERT_EQ(RunCli({"build", rows, "--family", "2", "-o", dir.Path("t.trr")}).Status, kExitOk);
  const TRun run = RunCli({"plot", dir.Path("t.trr"), "-o", dir.Path("c.svg")});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  const auto bytes = dir.Read("c.svg");
  const std::string svg(bytes.begin(), bytes.end());
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  EXPECT_NE(svg.find("<polyline"), std::string::npos);
  EXPECT_EQ(RunCli({"plot", dir.Path("t.trr")}).Status, kExitUsage);
}

// The answer to the write is lost but the table went in: the table read again decides, and
// the write has succeeded. When it did not go in, the failure says what the transmitter holds.
TEST_F(SecondFamilyJournal, aLostAnswerIsDecidedByTheTableReadAgain) {
  Sim.SetFault(sim::TFault::NoAnswer, true, 96);
  const TRun run = Run({"write", Rows(kRows2)});
  Sim.ClearFaults();
  EXPECT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_NE(run.Err.find("answer to the write was lost"), std::string::npos) << run.Err;
  auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["outcome"], "done");
  EXPECT_EQ(records[0]["readback"], "match");
  EXPECT_NE(records[0]["message"].get<std::string>().find("answer lost"), std::string::npos);
  EXPECT_EQ(journal::ImageOfRecord(records[0]), AsVector(Sim.Table2Image()));

  // Gone after the request and before the table went in: the transmitter still holds the one
  // it had.
  const auto held = AsVector(Sim.Table2Image());
  Sim.SetFault(sim::TFault::NoAnswer, true, 96);
  Sim.SetFault(sim::TFault::RefuseTable, true, 96);
  const TRun lost = Run({"write", Rows("0,4,1500\n10,20,21000\n")});
  Sim.ClearFaults();
  EXPECT_EQ(lost.Status, kExitNoDevice) << lost.Err;
  EXPECT_NE(lost.Err.find("still holds the table found before"), std::string::npos) << lost.Err;
  EXPECT_EQ(AsVector(Sim.Table2Image()), held);
  records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1]["outcome"], "refused");
}

}  // namespace
}  // namespace qvcal::cli::test
