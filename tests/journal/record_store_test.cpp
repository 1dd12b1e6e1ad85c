// The record store on both back ends (an SQLite file; a PostgreSQL server the test starts):
// the chain and its check, the import of an earlier JSON Lines journal, the registers, two
// writers at once, a writer killed mid-write, and the faults of each back end (a full disk,
// the server stopped mid-session).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/journal/postgres_server.h"
#endif

#include "journal/journal_file.h"
#include "journal/record_store.h"

namespace qvcal::journal::test {
namespace {

class TTempDir {
 public:
  TTempDir() {
    std::random_device rd;
    Dir = std::filesystem::temp_directory_path() /
          ("qvcal-store-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(Dir);
  }
  ~TTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
  }
  std::string Path(const std::string& Name) const { return (Dir / Name).string(); }
  std::filesystem::path Dir;
};

TJson Record(const std::string& Id, const std::string& Serial = "SN-1", int Extra = 0) {
  TJournalRecord r;
  r.Operation = "write";
  r.Program = "test";
  r.Family = 1;
  r.Ident = "QV2.2";
  r.Identity.Serial = Serial;
  r.Image.assign(64 + static_cast<size_t>(Extra), static_cast<uint8_t>(Extra));
  r.Done = true;
  return RecordToJson(r, Id, "2026-12-17T10:00:00.000000Z");
}

enum class TBackEnd { Sqlite, Postgres };

class RecordStore : public ::testing::TestWithParam<TBackEnd> {
 protected:
  void SetUp() override {
    if (GetParam() == TBackEnd::Sqlite) {
      Where = Temp.Path("records" + std::to_string(++Stores) + ".db");
      return;
    }
#ifdef _WIN32
    // Under Wine the suite's script starts the server (Linux's) and names it: a URL ending in
    // "/", of a role that may create databases; the password, if any, from PGPASSFILE.
    const char* server = std::getenv("QVCAL_TEST_POSTGRES");
    if (!server || !*server) GTEST_SKIP() << "no PostgreSQL server named (QVCAL_TEST_POSTGRES)";
    std::string name = "records_w";  // appended: "w" + to_string() is a GCC 12 false -Wrestrict
    name += std::to_string(std::random_device()());
    OpenPostgres(std::string(server) + "postgres")->Run("CREATE DATABASE " + name);
    Where = server + name;
#else
    std::string why;
    Server = TPostgresServer::Shared(&why);
    if (!Server) GTEST_SKIP() << why;
    Where = Server->NewDatabase();
#endif
  }
  std::unique_ptr<TRecordStore> Open() const {
    return TRecordStore::Open(Where);
  }
  // The database under the store, for what no program does (changing a record in place).
  std::unique_ptr<TSqlConnection> Raw() const {
    return GetParam() == TBackEnd::Sqlite ? OpenSqlite(Where) : OpenPostgres(Where);
  }

  TTempDir Temp;
  int Stores = 0;
  std::string Where;
#ifndef _WIN32
  TPostgresServer* Server = nullptr;
#endif
};

TEST_P(RecordStore, recordsComeBackWholeInOrderAndBySerial) {
  auto store = Open();
  EXPECT_EQ(store->Append(Record("a", "SN-1", 8128)), 1);
  EXPECT_EQ(store->Append(Record("b", "SN-2")), 2);
  EXPECT_EQ(store->Append(Record("c", "SN-1", 1)), 3);
  EXPECT_THROW(store->Append(Record("a")), TStoreError);  // an id is never stored twice

  const auto all = Open()->Records();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], Record("a", "SN-1", 8128));
  EXPECT_EQ(ImageOfRecord(all[0]).size(), 8192u);
  const auto sn1 = store->Records("SN-1");
  ASSERT_EQ(sn1.size(), 2u);
  EXPECT_EQ(sn1[1]["id"], "c");
  EXPECT_EQ(store->Record("b").value()["serial"], "SN-2");
  EXPECT_FALSE(store->Record("zz"));
  EXPECT_TRUE(store->Check().Intact);
  EXPECT_EQ(store->Check().Records, 3);
}

TEST_P(RecordStore, theCheckNamesTheFirstRecordThatWasChangedRemovedOrReindexed) {
  struct TCase {
    const char* What;
    const char* Sql;
    const char* BrokenId;
  };
  const std::vector<TCase> cases = {
      // Still valid JSON, still a record: only the hash tells.
      {"body changed",
       "UPDATE qv_records SET body = REPLACE(body, '\"done\"', '\"refused\"')"
       " WHERE id = 'r2'",
       "r2"},
      {"record removed", "DELETE FROM qv_records WHERE id = 'r2'", "r3"},
      {"index column changed", "UPDATE qv_records SET serial = 'SN-9' WHERE id = 'r3'", "r3"},
      {"whole chain after it rewritten", "UPDATE qv_records SET prev_hash = hash WHERE id = 'r4'",
       "r4"},
  };
  for (const auto& c : cases) {
    SetUp();  // a fresh store for each case
    auto store = Open();
    for (const char* id : {"r1", "r2", "r3", "r4"}) store->Append(Record(id));
    ASSERT_TRUE(store->Check().Intact);
    Raw()->Run(c.Sql);
    const TChainCheck check = store->Check();
    EXPECT_FALSE(check.Intact) << c.What;
    EXPECT_EQ(check.BrokenId, c.BrokenId) << c.What;
    EXPECT_FALSE(check.Why.empty()) << c.What;
  }
}

TEST_P(RecordStore, anEarlierJournalIsImportedOnceAndEachDamagedLineCostsOnlyItself) {
  const std::string path = Temp.Path("journal.jsonl");
  const std::string deep = "{\"id\": " + std::string(50000, '[') + std::string(50000, ']') + "}";
  {
    std::ofstream out(path, std::ios::binary);
    out << Record("j1").dump() << "\n";
    // A record cut short by a crash, and the next record appended onto the fragment.
    out << "{\"id\": \"cut off in the midd" << Record("j2").dump() << "\n";
    out << deep << "\n";                                            // line 3
    out << "[1, 2]\n";                                              // line 4: JSON, no record
    out << "\n";                                                    // blank: no damage
    out << "{\"id\": \"j6\", \"family\": \"one\", \"rows\": 7}\n";  // odd types: still a record
    out << Record("j7").dump();  // the last lacks only its newline
  }
  auto store = Open();
  const TImportReport report = store->ImportJsonLines(path);
  EXPECT_EQ(report.Imported, 3);
  EXPECT_EQ(report.DamagedLines, (std::vector<long>{2, 3, 4}));
  const auto records = store->Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], Record("j1"));
  EXPECT_EQ(records[1]["id"], "j6");
  EXPECT_EQ(records[2], Record("j7"));
  const auto warnings = store->ImportWarnings();
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0], path + " line 2 is damaged and kept aside");
  // The damaged text itself is kept, not dropped.
  const auto kept = Raw()->Run("SELECT text FROM qv_import_damage WHERE line = 3");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(*kept[0][0], deep);

  // Again: nothing doubled. The file grows: only the new lines come in.
  EXPECT_EQ(store->ImportJsonLines(path).Imported, 0);
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << "\n" << Record("j8").dump() << "\n" << Record("j1").dump() << "\n";
  }
  const TImportReport more = store->ImportJsonLines(path);
  EXPECT_EQ(more.Imported, 1);
  EXPECT_EQ(more.AlreadyThere, 1);
  EXPECT_EQ(store->Records().size(), 4u);
  EXPECT_TRUE(store->Check().Intact);
}

TEST_P(RecordStore, registersOfTransmittersInstrumentsAndCertificateNumbers) {
  auto store = Open();
  store->PutTransmitter({"SN-1", 1, "QV2-50", "Acme"});
  store->PutTransmitter({"SN-1", 1, "QV2-50", "Other"});
  EXPECT_EQ(store->Transmitter("SN-1")->Customer, "Other");
  EXPECT_FALSE(store->Transmitter("SN-2"));

  TInstrument meter{"meter", "meter", "DMM-1",      "M123",
                    "C-77",  "Lab A", "2027-01-31", {{"accuracy_ppm", 35}}};
  store->PutInstrument(meter);
  meter.Due = "2028-01-31";
  store->PutInstrument(meter);
  store->PutInstrument({"force", "force machine", "", "F9", "C-78", "Lab B", "2026-06-01", {}});
  const auto all = store->Instruments();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].Name, "meter");
  EXPECT_EQ(all[1].Due, "2028-01-31");
  EXPECT_EQ(all[1].Details["accuracy_ppm"], 35);

  const TCertificateNumber first = store->IssueCertificate("cal-a");
  const TCertificateNumber second = store->IssueCertificate("cal-b");
  const TCertificateNumber reissue = store->IssueCertificate("cal-a");
  EXPECT_EQ(first.Number + 1, second.Number);
  EXPECT_EQ(reissue.Number, first.Number);
  EXPECT_EQ(reissue.Revision, 1);
  EXPECT_EQ(CertificateText(reissue), CertificateText(first) + " rev. 1");
  EXPECT_EQ(store->Certificates("cal-a").size(), 2u);

  // An issue whose files fail takes no number; the details an issue records come back to the
  // next issue of the same number.
  const auto fails = [](const TRecordStore::TIssue&) -> TJson {
    throw std::runtime_error("render failed");
  };
  EXPECT_THROW(store->IssueCertificate("cal-c", fails), std::runtime_error);
  EXPECT_THROW(store->IssueCertificate("cal-a", fails), std::runtime_error);
  EXPECT_TRUE(store->Certificates("cal-c").empty());
  TJson seen = "none";
  const TCertificateNumber third = store->IssueCertificate("cal-c", [&](const auto& Issue) {
    seen = Issue.Recorded;
    return TJson{{"laboratory", {{"name", "Lab 3"}}}};
  });
  EXPECT_EQ(third.Number, second.Number + 1);
  EXPECT_TRUE(seen.is_null());
  store->IssueCertificate("cal-c", [&](const auto& Issue) {
    seen = Issue.Recorded;
    EXPECT_EQ(Issue.Number.Revision, 1);
    return Issue.Recorded;
  });
  EXPECT_EQ(seen["laboratory"]["name"], "Lab 3");
  EXPECT_EQ(store->Certificates("cal-a").size(), 2u);
}

TEST_P(RecordStore, aNewerSchemaIsRefusedAndAnOlderOneMigrated) {
  Open();
  Raw()->SetSchemaVersion(kSchemaVersion + 1);
  try {
    Open();
    ADD_FAILURE() << "a newer schema was opened";
  } catch (const TStoreError& e) {
    EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
  }
}

// Procedures, one row per name: keeping one leaves the others; a procedures file of earlier
// versions is taken in once, the store's own kept; a file that is not JSON is kept aside.
TEST_P(RecordStore, proceduresAreKeptByNameAndAnEarlierFileIsTakenInOnce) {
  auto store = Open();
  store->PutProcedure("a", R"({"dwell_s":1})");
  store->PutProcedure("b", R"({"preload_cycles":2})");
  store->PutProcedure("a", R"({"dwell_s":2})");
  using TKept = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(store->Procedures(),
            (TKept{{"a", R"({"dwell_s":2})"}, {"b", R"({"preload_cycles":2})"}}));

  const std::string file = Temp.Path("procedures.json");
  std::ofstream(file) << R"({"a": {"dwell_s": 9}, "c": {"preload_cycles": 3}, "d": "junk"})";
  EXPECT_EQ(store->ImportProceduresFile(file), 2);
  EXPECT_EQ(*store->Procedure("a"), R"({"dwell_s":2})");
  EXPECT_EQ(*store->Procedure("c"), R"({"preload_cycles":3})");
  EXPECT_EQ(*store->Procedure("d"), R"("junk")");  // kept as it was, refused when used
  std::ofstream(file) << R"({"e": {}})";
  EXPECT_EQ(Open()->ImportProceduresFile(file), 0);
  EXPECT_FALSE(store->Procedure("e"));

  const std::string damaged = Temp.Path("damaged.json");
  std::ofstream(damaged) << R"({"a": {"dwell_s": )";
  EXPECT_EQ(store->ImportProceduresFile(damaged), 0);
  EXPECT_EQ(store->ImportWarnings(),
            std::vector<std::string>{damaged + " line 1 is damaged and kept aside"});
  EXPECT_EQ(store->Procedures().size(), 4u);
}

// A store of the second schema kept every procedure in one value: opened, they move to their
// rows and the value goes.
TEST_P(RecordStore, anEarlierSchemaStoreHasItsProceduresMovedToTheirRows) {
  Open();
  {
    auto raw = Raw();
    raw->Run("DROP TABLE qv_procedures");
    raw->Run("INSERT INTO qv_meta (key, value) VALUES ('procedures', $1)",
             {std::string(R"({"p1": {"dwell_s": 1}, "p2": {"readings": 5}})")});
    raw->SetSchemaVersion(2);
  }
  auto store = Open();
  EXPECT_EQ(Raw()->SchemaVersion(), kSchemaVersion);
  EXPECT_EQ(store->Procedures().size(), 2u);
  EXPECT_EQ(*store->Procedure("p2"), R"({"readings":5})");
  EXPECT_FALSE(store->Meta("procedures"));
}

#ifndef _WIN32
// Two benches (processes) writing records, taking certificate numbers and keeping procedures
// at once: one chain, every record once, every number once, every procedure kept.
TEST_P(RecordStore, twoWritersAtOnceKeepOneChainAndUniqueNumbers) {
  Open();
  constexpr int kEach = 40;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      try {
        auto store = TRecordStore::Open(Where);
        for (int i = 0; i < kEach; ++i) {
          const std::string id = "w" + std::to_string(c) + "-" + std::to_string(i);
          store->Append(Record(id, "SN-" + std::to_string(c), i));
          store->IssueCertificate(id);
          std::string procedure = "bench-";  // appended: GCC 12 may see a false -Wrestrict
          procedure += std::to_string(c) + "-" + std::to_string(i % 5);
          store->PutProcedure(procedure, "{}");
        }
      } catch (...) {
        _exit(1);
      }
      _exit(0);
    }
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto store = Open();
  const TChainCheck check = store->Check();
  EXPECT_TRUE(check.Intact) << check.Why;
  EXPECT_EQ(check.Records, 2 * kEach);
  const auto numbers =
      Raw()->Run("SELECT COUNT(DISTINCT number), MAX(number) FROM qv_certificates");
  EXPECT_EQ(*numbers[0][0], std::to_string(2 * kEach));
  EXPECT_EQ(*numbers[0][1], std::to_string(2 * kEach));
  EXPECT_EQ(store->Procedures().size(), 10u);  // each bench's own, none lost to the other's
}

// A writer killed at random moments: every record it reported written is there, whole, and the
// chain holds.
TEST_P(RecordStore, aWriterKilledMidWriteLeavesTheRecordsBeforeIntact) {
  Open();
  std::mt19937 random(7);
  int reported = 0;
  for (int round = 0; round < 4; ++round) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      auto store = TRecordStore::Open(Where);
      for (int i = 0;; ++i) {
        std::string id = "k";  // appended: "k" + to_string() is a GCC 12 false -Wrestrict
        id += std::to_string(round) + "-" + std::to_string(i);
        store->Append(Record(id, "SN", 8128));
        const char done = 1;
        if (write(pipeFds[1], &done, 1) != 1) _exit(1);
      }
    }
    close(pipeFds[1]);
    const int wanted = 3 + static_cast<int>(random() % 8);
    char byte = 0;
    for (int n = 0; n < wanted && read(pipeFds[0], &byte, 1) == 1; ++n) ++reported;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    while (read(pipeFds[0], &byte, 1) == 1) ++reported;  // written before the kill landed
    close(pipeFds[0]);
  }
  auto store = Open();
  const TChainCheck check = store->Check();
  EXPECT_TRUE(check.Intact) << check.Why;
  // At most one record more than reported: written, killed before it could say so.
  EXPECT_GE(check.Records, reported);
  EXPECT_LE(check.Records, reported + 4);
  for (const auto& r : store->Records()) EXPECT_EQ(ImageOfRecord(r).size(), 8192u);
}
#endif

INSTANTIATE_TEST_SUITE_P(BackEnds, RecordStore,
                         ::testing::Values(TBackEnd::Sqlite, TBackEnd::Postgres),
                         [](const auto& Info) {
                           return Info.param == TBackEnd::Sqlite ? "Sqlite" : "Postgres";
                         });

#ifndef _WIN32
// The disk fills up: the record that does not fit is refused as a whole, the records before it
// stay, and once there is room again the next record is written after them.
TEST(SqliteStore, aFullDiskRefusesTheRecordAndKeepsTheOnesBefore) {
  if (geteuid() != 0) GTEST_SKIP() << "a small filesystem (tmpfs) is mounted as root only";
  TTempDir temp;
  const std::string mountPoint = temp.Path("small");
  std::filesystem::create_directories(mountPoint);
  ASSERT_EQ(mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=512k"), 0);
  const std::string where = mountPoint + "/records.db";
  int written = 0;
  std::string error;
  {
    auto store = TRecordStore::Open(where);
    try {
      for (; written < 1000; ++written) {
        std::string id = "f";  // appended: "f" + to_string() is a GCC 12 false -Wrestrict
        id += std::to_string(written);
        store->Append(Record(id, "SN", 8128));
      }
    } catch (const TStoreError& e) {
      error = e.what();
    }
  }
  EXPECT_NE(error.find(where), std::string::npos) << error;
  EXPECT_GT(written, 3);
  {
    auto store = TRecordStore::Open(where);
    EXPECT_TRUE(store->Check().Intact);
    EXPECT_EQ(store->Records().size(), static_cast<size_t>(written));
  }
  umount2(mountPoint.c_str(), MNT_DETACH);
}

// The server stops in the middle of a session: a clear error naming it (and never its
// password); after it is back, nothing is lost and nothing recorded twice.
TEST(PostgresStore, aServerStoppedMidSessionIsAClearErrorAndLosesNothing) {
  std::string why;
  TPostgresServer* server = TPostgresServer::Shared(&why);
  if (!server) GTEST_SKIP() << why;
  const std::string url = server->NewDatabase();
  auto store = TRecordStore::Open(url);
  store->Append(Record("s1"));
  ASSERT_TRUE(server->Stop());
  try {
    store->Append(Record("s2"));
    ADD_FAILURE() << "a record went to a stopped server";
  } catch (const TStoreError& e) {
    EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
  }
  // With a password in the URL: the message shows the URL without it.
  const std::string secret = "s3cr3t-pw";
  const std::string withPassword = "postgresql://qvcal:" + secret +
                                   "@127.0.0.1:" + std::to_string(server->Port()) +
                                   "/x?password=" + secret;
  try {
    TRecordStore::Open(withPassword);
    ADD_FAILURE() << "a stopped server was opened";
  } catch (const TStoreError& e) {
    EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("qvcal:***@"), std::string::npos) << e.what();
  }
  ASSERT_TRUE(server->Start());
  auto again = TRecordStore::Open(url);
  again->Append(Record("s2"));
  const auto records = again->Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["id"], "s1");
  EXPECT_EQ(records[1]["id"], "s2");
  EXPECT_TRUE(again->Check().Intact);
}
#endif

TEST(StoreLocation, aUrlIsShownWithoutItsPassword) {
  EXPECT_EQ(UrlWithoutPassword("postgresql://lab:pw@db.lab:5432/qv"),
            "postgresql://lab:***@db.lab:5432/qv");
  EXPECT_EQ(UrlWithoutPassword("postgres://db/qv?sslmode=require&password=pw&x=1"),
            "postgres://db/qv?sslmode=require&password=***&x=1");
  EXPECT_EQ(UrlWithoutPassword("postgresql://lab@db/qv"), "postgresql://lab@db/qv");
}

// What a settings file may keep: the URL with no trace of the password, every other part as
// it was (libpq then takes the password from its password file or its environment).
TEST(StoreLocation, aUrlToKeepLeavesThePasswordOut) {
  const std::pair<const char*, const char*> cases[] = {
      {"postgresql://lab:pw@db.lab:5432/qv", "postgresql://lab@db.lab:5432/qv"},
      {"postgresql://lab:p@ss:w@db/qv", "postgresql://lab@db/qv"},
      {"postgres://db/qv?password=pw&sslmode=require", "postgres://db/qv?sslmode=require"},
      {"postgres://db/qv?sslmode=require&PASSWORD=pw&x=1", "postgres://db/qv?sslmode=require&x=1"},
      {"postgres://db/qv?password=pw", "postgres://db/qv"},
      {"postgresql://lab@db/qv?application_name=bench",
       "postgresql://lab@db/qv?application_name=bench"},
  };
  for (const auto& [url, kept] : cases) EXPECT_EQ(UrlDroppingPassword(url), kept) << url;
}

}  // namespace
}  // namespace qvcal::journal::test
