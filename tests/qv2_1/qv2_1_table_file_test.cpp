/*
 * Round-trips the second-family table between the device and a file, and checks what loading
 * refuses. The file is the five-byte magic "QV2.3" followed by the 64-byte table image, 69 bytes
 * in all. Saving reads the table from the simulated device. Loading fills only the image's fifteen
 * point pairs and adds nothing to Points until LoadDataToPoints runs. A failed save must leave any
 * earlier file and the folder as they were, and a refused load shows an error box only for a file
 * of another kind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qv2_1/qv2_1_dev.h"
#include "tests/qv2_1/qv2_1_device_fixture.h"

namespace qvcal::qv2_1 {
namespace {

namespace fs = std::filesystem;

class TTempFolder {
 public:
  // The folder name joins the test's name with a hash of the working directory, so each test, and
  // runs from different working directories, get their own folder; leftovers from an earlier run
  // are removed before it is made again.
  TTempFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    Path = fs::temp_directory_path() / ("qvcal-qv2_1-" + std::string(info->name()) + "-" +
                                        std::to_string(fs::hash_value(fs::current_path())));
    fs::remove_all(Path);
    fs::create_directories(Path);
  }
  // The error_code overload keeps a removal failure from throwing out of the destructor.
  ~TTempFolder() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
  std::string File(const std::string& Name) const { return (Path / Name).string(); }
  // Lists only names directly in the folder, in the directory iterator's unspecified order, so
  // callers comparing several names sort first.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Path))
      names.push_back(e.path().filename().string());
    return names;
  }
  fs::path Path;
};

// A file that cannot be opened yields an empty vector.
std::vector<uint8_t> ReadAll(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates first, so a shorter write keeps none of the old content.
void WriteAll(const std::string& Name, const std::vector<uint8_t>& Data) {
  std::ofstream out(Name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

// The magic comes first, then the body, with nothing between.
std::vector<uint8_t> FileOf(const std::string& Magic, const std::vector<uint8_t>& Body) {
  std::vector<uint8_t> file(Magic.begin(), Magic.end());
  file.insert(file.end(), Body.begin(), Body.end());
  return file;
}

// Turns the simulator's fixed-size image into a vector so that it compares directly with file
// contents.
std::vector<uint8_t> Image64(const std::vector<std::pair<uint16_t, uint16_t>>& Points) {
  const auto image = sim::MakeTable2Image(Points);
  return {image.begin(), image.end()};
}

using QV2_1TableFileTest = QV2_1DeviceTest;

TEST_F(QV2_1TableFileTest, SavesTheDevicesOwnTableAsSixtyNineBytes) {
  Connect();
  // The expected body and the simulator's table come from the same three points.
  const auto image = Image64({{300, 0}, {9000, 13005}, {30000, 26010}});
  Sim->SetTable2Image(sim::MakeTable2Image({{300, 0}, {9000, 13005}, {30000, 26010}}));
  TTempFolder folder;
  const std::string name = folder.File("device.trr");
  WriteAll(name, std::vector<uint8_t>(500, 0x55));  // an existing file is replaced whole
  ASSERT_TRUE(Dev->SaveTableFile(name));
  // The result is 69 bytes: the magic, then the 64-byte image exactly as the device returned it.
  EXPECT_EQ(ReadAll(name), FileOf("QV2.3", image));
  // A single entry shows that nothing beside the target, such as a temporary file, stays behind
  // after the save.
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"device.trr"});

  // Loading it back fills the point pairs of the image, from which a download takes them.
  TTable& table = Dev->Table;
  {
    // Table is touched only while holding the lock that LockTable returns. Starting from the empty
    // image means the later comparison passes only if loading really wrote the pairs.
    auto lock = Dev->LockTable();
    table.Reset();
    table.MakeTable();  // the empty table's image
  }
  // Loading writes pairs into Image but not Points. Reset, LoadDataToPoints and MakeTable then
  // rebuild the image, CRC included, from those pairs, and it must equal the device's image.
  ASSERT_TRUE(Dev->LoadTableFile(name));
  auto lock = Dev->LockTable();
  table.Reset();
  table.LoadDataToPoints();
  table.MakeTable();
  const auto bytes = table.ImageBytes();
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), image);
}

TEST_F(QV2_1TableFileTest, AFailedSaveLeavesAnExistingFileAlone) {
  Connect();
  TTempFolder folder;
  const std::string name = folder.File("kept.trr");
  const std::vector<uint8_t> old = FileOf("QV2.3", std::vector<uint8_t>(64, 0x11));
  WriteAll(name, old);

  // With the read-table command unanswered the save fails, and the existing file's bytes must stay
  // the same.
  Sim->SetFault(sim::TFault::NoAnswer, true, kCmdReadTable);
  EXPECT_FALSE(Dev->SaveTableFile(name));
  Sim->ClearFaults();
  EXPECT_EQ(ReadAll(name), old);

  // A target that cannot be replaced by a file: nothing half-written stays behind.
  fs::create_directory(folder.Path / "folder.trr");
  // A directory with the target's name and a target in a missing folder both fail. The sorted
  // listing then holds only that directory and the earlier file.
  EXPECT_FALSE(Dev->SaveTableFile(folder.File("folder.trr")));
  EXPECT_FALSE(Dev->SaveTableFile(folder.File("missing/sub.trr")));
  auto entries = folder.Entries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"folder.trr", "kept.trr"}));
}

// Loading needs no device: a link without a port serves.
class QV2_1LoadFileTest : public ::testing::Test {
 protected:
  test::TRecordingSink Sink;
  TSLIPWork Link{nullptr, nullptr};
  // The link is never opened; loading a file sends nothing on it.
  QV2_1Dev Dev{&Link, &Sink};
  TTempFolder Folder;
};

TEST_F(QV2_1LoadFileTest, TakesThePointPairsButNotTheLastTwoWords) {
  std::vector<uint8_t> body(64);
  // The bytes are 1 to 64, so each image word shows its place: word 0 is bytes 01 02 read low byte
  // first, 0x0201, and word 29 is bytes 59 and 60, 0x3C3B.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i + 1);
  const std::string name = Folder.File("t.trr");
  WriteAll(name, FileOf("QV2.3", body));
  const auto before = Dev.Table.Image;
  ASSERT_TRUE(Dev.LoadTableFile(name));
  EXPECT_EQ(Dev.Table.Image[0], 0x0201);
  EXPECT_EQ(Dev.Table.Image[29], 0x3C3B);
  // Words 30 and 31, the trailing filler and the CRC, are not taken from the file.
  EXPECT_EQ(Dev.Table.Image[30], before[30]);
  EXPECT_EQ(Dev.Table.Image[31], before[31]);
  EXPECT_TRUE(Dev.Table.Points.empty());
  EXPECT_TRUE(Sink.ErrorBoxes().empty());
}

TEST_F(QV2_1LoadFileTest, RefusesOtherFilesAndNamesOnlyTheWrongKind) {
  struct Case {
    const char* What;
    std::vector<uint8_t> Content;
    bool Message;
  };
  // Wrong sizes with the right magic fail silently; only a different magic, at any length, shows
  // the wrong-kind message.
  const Case cases[] = {
      {"68 bytes", FileOf("QV2.3", std::vector<uint8_t>(63, 0x22)), false},
      {"magic only", FileOf("QV2.3", {}), false},
      {"shorter than the magic", FileOf("QV2", {}), false},
      {"first-family file", FileOf("QV2.x", std::vector<uint8_t>(8192, 0x33)), true},
      {"another magic", FileOf("QV2.4", std::vector<uint8_t>(64, 0x33)), true},
  };
  const auto before = Dev.Table.Image;
  size_t boxes = 0;
  for (const Case& c : cases) {
    const std::string name = Folder.File("f.trr");
    WriteAll(name, c.Content);
    EXPECT_FALSE(Dev.LoadTableFile(name)) << c.What;
    EXPECT_EQ(Dev.Table.Image, before) << c.What;
    // boxes counts the error boxes expected so far, since each case adds at most one.
    boxes += c.Message ? 1 : 0;
    const auto shown = Sink.ErrorBoxes();
    ASSERT_EQ(shown.size(), boxes) << c.What;
    if (c.Message) {
      EXPECT_EQ(shown.back(), "Файл не соотвествует типу датчика");
    }
  }
  // A missing file and a directory both fail with no box and no window message at all.
  EXPECT_FALSE(Dev.LoadTableFile(Folder.File("absent.trr")));
  EXPECT_FALSE(Dev.LoadTableFile(Folder.Path.string()));
  EXPECT_EQ(Sink.ErrorBoxes().size(), boxes);
  EXPECT_EQ(Sink.Size(), 0u);
}

}  // namespace
}  // namespace qvcal::qv2_1
