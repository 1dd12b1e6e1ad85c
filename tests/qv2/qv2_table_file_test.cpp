// "QV2.x" files: saving the transmitter's table and loading one back, with real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "tests/qv2/qv2_fixture.h"

namespace qvcal::qv2::test {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder, named with a random number and removed in TearDown, so
// the file checks see only what the test wrote.
class QV2TableFileTest : public QV2SimTest {
 protected:
  void SetUp() override {
    QV2SimTest::SetUp();
    std::random_device random;
    Dir = fs::temp_directory_path() / ("qv2-files-" + std::to_string(random()));
    fs::create_directories(Dir);
  }
  void TearDown() override {
    // The error_code overload keeps TearDown from throwing when the folder cannot be removed.
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }

  std::string PathOf(const std::string& Name) const { return (Dir / Name).string(); }

  static Bytes ReadFile(const fs::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void WriteFile(const fs::path& Path, const Bytes& Content) {
    // Truncates, so a shorter file fully replaces a longer one written earlier under the same
    // name, as bad.trr is in the refusal cases.
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Content.data()),
              static_cast<std::streamsize>(Content.size()));
  }
  // Sorted names, so a stray temporary file beside the target shows up in the comparison.
  std::vector<std::string> FilesInDir() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // An image whose every entry differs, with the checksum the transmitter checks.
  static sim::TTable1Image SampleImage(uint16_t Seed) {
    // Seed + 7k spans at most 28658 codes, under 65536, so the 16-bit wrap never makes two entries
    // equal.
    std::vector<uint16_t> entries(4095);
    for (size_t k = 0; k < entries.size(); ++k) entries[k] = static_cast<uint16_t>(Seed + 7 * k);
    return sim::MakeTable1Image(entries);
  }
  // The head text then the image: a whole first-family file is 5 + 8192 = 8197 bytes, which is why
  // the one-short case holds 8196.
  static Bytes FileOf(const std::string& Head, const sim::TTable1Image& Image) {
    Bytes b(Head.begin(), Head.end());
    b.insert(b.end(), Image.begin(), Image.end());
    return b;
  }

  fs::path Dir;
};

TEST_F(QV2TableFileTest, SavedTableLoadsBackIntoTheTransmitter) {
  const sim::TTable1Image image = SampleImage(0x1234);
  Sim.SetTable1(image, true);
  Connect();
  const std::string file = PathOf("table.trr");
  // The file holds exactly the head and the image, nothing more.
  ASSERT_TRUE(Dev->SaveTableFile(file));
  EXPECT_EQ(ReadFile(file), FileOf("QV2.x", image));
  // Only the target is left, no temporary file beside it.
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{"table.trr"});

  // Another table in the transmitter, then the file back.
  Sim.SetTable1(SampleImage(99), true);
  std::vector<int> progress;
  ASSERT_TRUE(Dev->LoadTableFile(file, [&](int Chunk) { progress.push_back(Chunk); }));
  // The progress callback is called 15 times for one whole table.
  EXPECT_EQ(progress.size(), 15u);
  EXPECT_EQ(Sim.Table1Image(), image);
  // The load also leaves the sent image in the object's own table.
  EXPECT_TRUE(std::equal(image.begin(), image.end(), Dev->Table.Image.begin()));
  // The poll job runs again after both.
  const size_t values = Sink.Count(WM_RAW_VALUE);
  EXPECT_TRUE(Sink.WaitCount(WM_RAW_VALUE, values + 3));
}

TEST_F(QV2TableFileTest, SaveReplacesAnExistingFileWhole) {
  const sim::TTable1Image image = SampleImage(7);
  Sim.SetTable1(image, true);
  Connect();
  const std::string file = PathOf("table.trr");
  WriteFile(file, Bytes(20000, 0xEE));  // longer than a table file: nothing of it may stay
  ASSERT_TRUE(Dev->SaveTableFile(file));
  EXPECT_EQ(ReadFile(file), FileOf("QV2.x", image));
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{"table.trr"});
}

TEST_F(QV2TableFileTest, FailedSaveLeavesTheExistingFileUntouched) {
  Sim.SetTable1(SampleImage(7), true);
  Connect();
  const std::string file = PathOf("old.trr");
  const Bytes old = FileOf("QV2.x", SampleImage(1));
  WriteFile(file, old);

  // The transmitter has gone: no table comes.
  Sim.Disconnect();
  // The failed save keeps the old file byte for byte.
  EXPECT_FALSE(Dev->SaveTableFile(file));
  EXPECT_EQ(ReadFile(file), old);
  EXPECT_FALSE(Dev->SaveTableFile(PathOf("new.trr")));
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{"old.trr"});
}

TEST_F(QV2TableFileTest, SaveThatCannotTakeThePlaceOfItsTargetLeavesNoTemporaryFile) {
  Sim.SetTable1(SampleImage(7), true);
  Connect();
  fs::create_directory(Dir / "busy.trr");  // a folder stands where the file should go
  EXPECT_FALSE(Dev->SaveTableFile(PathOf("busy.trr")));
  // A target whose folder does not exist fails the same way.
  EXPECT_FALSE(Dev->SaveTableFile(PathOf("missing-folder/table.trr")));
  // Neither failure leaves a temporary file, and the folder in the way is left standing.
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{"busy.trr"});
  EXPECT_TRUE(fs::is_directory(Dir / "busy.trr"));
  // The poll job runs again after a failed save.
  const size_t values = Sink.Count(WM_RAW_VALUE);
  EXPECT_TRUE(Sink.WaitCount(WM_RAW_VALUE, values + 3));
}

TEST_F(QV2TableFileTest, FilesThatAreNotWholeFirstFamilyTablesAreRefusedUnsent) {
  Connect();
  // A recognisable pattern, so any write into the object's table by a refused load shows.
  Dev->Table.Image.fill(0x5A);
  const auto imageBefore = Dev->Table.Image;
  const sim::TTable1Image image = SampleImage(3);
  const Bytes whole = FileOf("QV2.x", image);

  struct TCase {
    const char* Name;
    Bytes Content;
  };
  const TCase cases[] = {
      {"empty", {}},
      {"head only", Bytes(whole.begin(), whole.begin() + 5)},
      {"one byte short (8196)", Bytes(whole.begin(), whole.end() - 1)},
      {"second family", FileOf("QV2.3", image)},
      {"second family file size", Bytes(69, 0x00)},
      {"lower case head", FileOf("qv2.x", image)},
      {"head with a terminator", FileOf(std::string("QV2.", 4) + '\0', image)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = PathOf("bad.trr");
    WriteFile(file, c.Content);
    // Counters reset per case, so a load request can be pinned to the case that sent it.
    Sim.ResetCounters();
    EXPECT_FALSE(Dev->LoadTableFile(file, nullptr));
    EXPECT_EQ(Sim.RequestCount(kCmdLoadTable), 0u);
    // Refused files leave the object's table as it was.
    EXPECT_EQ(Dev->Table.Image, imageBefore);
  }
  Sim.ResetCounters();
  EXPECT_FALSE(Dev->LoadTableFile(PathOf("no-such-file.trr"), nullptr));
  // A folder passed as the file is refused too, still without a load request.
  EXPECT_FALSE(Dev->LoadTableFile(Dir.string(), nullptr));  // a folder
  EXPECT_EQ(Sim.RequestCount(kCmdLoadTable), 0u);
}

TEST_F(QV2TableFileTest, BytesAfterTheImageAreIgnored) {
  Connect();
  const sim::TTable1Image image = SampleImage(11);
  Bytes content = FileOf("QV2.x", image);
  // Four bytes after the image; only the head and the image are used.
  content.insert(content.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  const std::string file = PathOf("long.trr");
  WriteFile(file, content);
  ASSERT_TRUE(Dev->LoadTableFile(file, nullptr));
  EXPECT_EQ(Sim.Table1Image(), image);
}

}  // namespace
}  // namespace qvcal::qv2::test
