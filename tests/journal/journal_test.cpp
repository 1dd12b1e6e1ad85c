// The journal file: where it is, what a record holds, damaged lines, concurrent appends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "journal/journal_file.h"

namespace qvcal::journal::test {
namespace {

class JournalFile : public ::testing::Test {
 protected:
  JournalFile() {
    std::random_device rd;
    Dir = std::filesystem::temp_directory_path() /
          ("qvcal-journal-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(Dir);
  }
  ~JournalFile() override {
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
  }
  std::string Path(const std::string& Name) const { return (Dir / Name).string(); }
  std::filesystem::path Dir;
};

void SetEnv(const char* Name, const std::string& Value) {
#ifdef _WIN32
  _putenv_s(Name, Value.c_str());
#else
  setenv(Name, Value.c_str(), 1);
#endif
}

TJournalRecord SampleRecord(size_t ImageBytes) {
  TJournalRecord r;
  r.Operation = "write";
  r.Program = "test";
  r.Port = "/dev/pts/9";
  r.Family = 1;
  r.Ident = "QV2.2";
  r.Mode24 = true;
  r.Rows = {{0, 4, 0, false}, {10, 20, 3000, true}};
  r.Points = {{0, 0}, {3000, 54612}};
  r.Image.resize(ImageBytes);
  for (size_t i = 0; i < ImageBytes; ++i) r.Image[i] = static_cast<uint8_t>(i * 7);
  r.Check = 0x1234;
  r.Done = true;
  r.DurationS = 0.8;
  return r;
}

#ifndef _WIN32
TEST_F(JournalFile, theLocationFollowsTheSettingsAndTheDataFolder) {
  struct TCase {
    const char* Db;
    const char* Journal;
    const char* Xdg;
    bool Off;
    std::string Path;
    std::string ImportFrom;
  };
  const std::vector<TCase> cases = {
      {nullptr, "off", "/x", true, "", ""},
      {"off", nullptr, "/x", true, "", ""},
      {"/lab/records.db", nullptr, "/x", false, "/lab/records.db", "/x/qvcal/journal.jsonl"},
      {"postgresql://lab@db/qv", nullptr, "/x", false, "postgresql://lab@db/qv",
       "/x/qvcal/journal.jsonl"},
      // An earlier version's journal path: its records go to a database beside it.
      {nullptr, "/j/own.jsonl", "/x", false, "/j/own.db", "/j/own.jsonl"},
      {nullptr, nullptr, "/x", false, "/x/qvcal/records.db", "/x/qvcal/journal.jsonl"},
      {nullptr, nullptr, "relative", false, "/h/.local/share/qvcal/records.db",
       "/h/.local/share/qvcal/journal.jsonl"},
  };
  setenv("HOME", "/h", 1);
  for (const auto& c : cases) {
    const auto set = [](const char* Name, const char* Value) {
      if (Value) {
        setenv(Name, Value, 1);
      } else {
        unsetenv(Name);
      }
    };
    set("QVCAL_DB", c.Db);
    set("QVCAL_JOURNAL", c.Journal);
    set("XDG_DATA_HOME", c.Xdg);
    const TJournalLocation loc = JournalLocation();
    EXPECT_EQ(loc.Off, c.Off) << c.Path;
    if (!c.Off) {
      EXPECT_EQ(loc.Path, c.Path);
      EXPECT_EQ(loc.ImportFrom, c.ImportFrom == "off" ? "" : c.ImportFrom) << c.Path;
    }
  }
  unsetenv("QVCAL_DB");
  setenv("QVCAL_JOURNAL", "off", 1);
}
#endif

TEST_F(JournalFile, recordsAreAppendedAndReadBackWholeAndTheFolderIsMade) {
  const std::string path = Path("new/folder/journal.jsonl");
  std::string id1;
  std::string id2;
  ASSERT_EQ(AppendRecordTo(path, SampleRecord(8192), &id1), "");
  TJournalRecord refused = SampleRecord(64);
  refused.Family = 2;
  refused.Mode = "Калибровка";
  refused.Done = false;
  refused.Message = "Невозможно записать таблицу";
  ASSERT_EQ(AppendRecordTo(path, refused, &id2), "");
  EXPECT_NE(id1, id2);

  const TJournalContents got = ReadJournal(path);
  ASSERT_EQ(got.Records.size(), 2u);
  EXPECT_TRUE(got.Warnings.empty());
  EXPECT_EQ(got.Records[0]["id"], id1);
  EXPECT_EQ(ImageOfRecord(got.Records[0]), SampleRecord(8192).Image);
  EXPECT_EQ(got.Records[0]["checksum"], 0x1234);
  EXPECT_EQ(got.Records[0]["range"], "0..24 mA");
  EXPECT_EQ(got.Records[0]["duration_s"], 0.8);
  EXPECT_EQ(got.Records[1]["crc"], 0x1234);
  EXPECT_EQ(got.Records[1]["mode"], "Калибровка");
  EXPECT_EQ(got.Records[1]["outcome"], "refused");
  EXPECT_EQ(got.Records[1]["message"], "Невозможно записать таблицу");
  EXPECT_FALSE(got.Records[1].contains("ident"));
}

TEST_F(JournalFile, anEarlierJournalIsImportedWithItsDamagedLinesNamed) {
  const std::string path = Path("journal.jsonl");
  {
    std::ofstream out(path, std::ios::binary);
    out << RecordToJson(SampleRecord(4), "old-1", "2026-01-01T00:00:00.000000Z").dump() << "\n";
    out << "{\"id\": \"cut off in the midd\n";  // a record cut short by a crash
    out << "[1, 2]\n";                          // valid JSON, not a record
    out << "\n";                                // blank lines are no records and no damage
  }
  ASSERT_EQ(AppendRecordTo(path, SampleRecord(4), nullptr), "");
  const TJournalContents got = ReadJournal(path);
  ASSERT_EQ(got.Records.size(), 2u);
  EXPECT_EQ(got.Records[0]["id"], "old-1");
  ASSERT_EQ(got.Warnings.size(), 2u);
  EXPECT_EQ(got.Warnings[0], path + " line 2 is damaged and kept aside");
  EXPECT_EQ(got.Warnings[1], path + " line 3 is damaged and kept aside");
  EXPECT_TRUE(ReadJournal(Path("none.jsonl")).Missing);
}

TEST_F(JournalFile, aStartedOperationIsUnfinishedUntilItsCompletingRecord) {
  const std::string path = Path("journal.jsonl");
  SetEnv("QVCAL_JOURNAL", path);
  TJournalRecord rec = SampleRecord(64);
  rec.BeforeImage.assign(64, 0x11);
  std::string first;
  std::string second;
  ASSERT_EQ(BeginOperation(rec, first), "");
  ASSERT_EQ(BeginOperation(rec, second), "");
  ASSERT_EQ(CompleteOperation(second, rec), "");
  SetEnv("QVCAL_JOURNAL", "off");
  const auto records = ReadJournal(path).Records;
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["outcome"], "started");
  EXPECT_EQ(ImageOfRecord(BeforeOfRecord(records[0])), rec.BeforeImage);
  EXPECT_EQ(records[2]["completes"], second);
  const auto unfinished = UnfinishedOperations(records);
  ASSERT_EQ(unfinished.size(), 1u);
  EXPECT_EQ(unfinished[0]["id"], first);
}

TEST_F(JournalFile, aJournalThatCannotBeWrittenSaysWhy) {
#ifdef _WIN32
  const std::string target = "Z:\\proc\\qvcal-test\\journal.db";
#else
  const std::string target = "/proc/qvcal-test/journal.db";
#endif
  const std::string error = AppendRecordTo(target, SampleRecord(4));
  EXPECT_NE(error.find("qvcal-test"), std::string::npos) << error;
}

#ifndef _WIN32
TEST_F(JournalFile, twoProcessesAppendingAtOnceLeaveWholeRecords) {
  const std::string path = Path("journal.jsonl");
  constexpr int kPerProcess = 150;
  // Lines of 16 KiB and more: far beyond what a pipe keeps whole, so only the single append
  // keeps them apart.
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      for (int i = 0; i < kPerProcess; ++i) {
        TJournalRecord r = SampleRecord(8192 + static_cast<size_t>(c * 100 + i));
        r.Port = "child" + std::to_string(c);
        const std::string error = AppendRecordTo(path, r);
        if (!error.empty()) {
          std::fprintf(stderr, "%s\n", error.c_str());
          _exit(1);
        }
      }
      _exit(0);
    }
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const TJournalContents got = ReadJournal(path);
  EXPECT_TRUE(got.Warnings.empty()) << got.Warnings.front();
  ASSERT_EQ(got.Records.size(), 2u * kPerProcess);
  int perChild[2] = {0, 0};
  for (const auto& r : got.Records) {
    const int c = r["port"] == "child0" ? 0 : 1;
    // Each child's records stay in its own order, each whole.
    EXPECT_EQ(ImageOfRecord(r),
              SampleRecord(8192 + static_cast<size_t>(c * 100 + perChild[c])).Image);
    ++perChild[c];
  }
  EXPECT_EQ(perChild[0], kPerProcess);
  EXPECT_EQ(perChild[1], kPerProcess);
}
#endif

}  // namespace
}  // namespace qvcal::journal::test
