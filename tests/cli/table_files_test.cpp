// build and dump: tables built from rows without a transmitter, written as ".trr" files, and
// read back with their checksum or CRC checked.
#include <gtest/gtest.h>

#include "cli/cli_error.h"
#include "cli/trr_file.h"
#include "link/frame_codec.h"
#include "qv2/qv2_table.h"
#include "tests/cli/cli_test_util.h"

namespace qvcal::cli::test {
namespace {

// Builds a .trr file's bytes as the first five characters of Magic followed by Image, so Magic
// must hold at least five characters; the expected file is 5 + Image.size() bytes.
std::vector<uint8_t> WithMagic(const char* Magic, const std::vector<uint8_t>& Image) {
  std::vector<uint8_t> file(5 + Image.size());
  for (size_t i = 0; i < 5; ++i) file[i] = static_cast<uint8_t>(Magic[i]);
  std::copy(Image.begin(), Image.end(), file.begin() + 5);
  return file;
}

// Each test gets its own temporary folder, so files such as rows.csv and t.trr never carry over
// between tests.
class TableFiles : public ::testing::Test {
 protected:
  TTempDir Dir;
};

TEST_F(TableFiles, secondFamilyBuildGivesTheKnownImage) {
  // 4 mA at input code 1000 and 20 mA at 20000: E8 03 00 00 20 4E 9A 65, then 54 bytes FF,
  // then the CRC 60 70.
  const std::string rows =
      Dir.Write("rows.csv", "load_tf,current_ma,input_code\n0,4,1000\n10,20,20000\n");
  const TRun run = RunCli({"build", rows, "--family", "2", "-o", Dir.Path("t.trr")});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  // The eight point bytes, 54 bytes of 0xFF and two CRC bytes make a 64-byte image, which with the
  // five-byte head gives the 69-byte file checked in the later tests.
  std::vector<uint8_t> image = {0xE8, 0x03, 0x00, 0x00, 0x20, 0x4E, 0x9A, 0x65};
  image.insert(image.end(), 54, 0xFF);
  image.push_back(0x60);
  image.push_back(0x70);
  EXPECT_EQ(Dir.Read("t.trr"), WithMagic("QV2.3", image));
  EXPECT_NE(run.Out.find("QV2.3 table of 2 points"), std::string::npos) << run.Out;
}

TEST_F(TableFiles, firstFamilyBuildFollowsTheWindowsDownload) {
  // Rows 0..4 in use, rows 1..3 ticked: the ticked points in row order, then the zero point
  // before them and the extrapolated full-load point after them.
  const std::string rows = Dir.Write("rows.csv",
                                     "0,4,\n"
                                     "5,8,1000\n"
                                     "10,12,1600\n"
                                     "15,16,2200\n"
                                     "20,20,\n");
  // Both current modes go through the same rows, because the expected image is built with the mode
  // flag in each step and differs between the two.
  for (const bool mode24 : {true, false}) {
    const TRun run = RunCli({"build", rows, "--family", "1", "--mode", mode24 ? "0-24" : "4-20",
                             "-o", Dir.Path("t.trr")});
    ASSERT_EQ(run.Status, kExitOk) << run.Err;
    qv2::TTable expected;
    // The expected table is built in the same order the build is expected to use: ticked points
    // first, then the zero point in front, then the extrapolated point at the end, and the image
    // last; 3 ticked rows plus these two give the 5 points reported.
    ASSERT_TRUE(expected.AppendPoint(1000, mode24, 8.0));
    ASSERT_TRUE(expected.AppendPoint(1600, mode24, 12.0));
    ASSERT_TRUE(expected.AppendPoint(2200, mode24, 16.0));
    ASSERT_TRUE(expected.PrependZeroPoint(mode24));
    ASSERT_TRUE(expected.AppendExtrapolatedPoint());
    ASSERT_TRUE(expected.BuildImage(mode24));
    EXPECT_EQ(Dir.Read("t.trr"), WithMagic("QV2.x", std::vector<uint8_t>(expected.Image.begin(),
                                                                         expected.Image.end())))
        << (mode24 ? "0..24" : "4..20");
    EXPECT_NE(run.Out.find("QV2.x table of 5 points"), std::string::npos) << run.Out;
  }
}

TEST_F(TableFiles, refusedTablesAreStatusOneWithTheSystemsMessageAndWriteNothing) {
  struct TCase {
    std::string Family;
    std::string Rows;
    std::string Message;
  };
  std::string sixteen;
  // The codes run 1000..1015, distinct and rising, so the only fault in these sixteen rows is
  // their count.
  for (int i = 0; i < 16; ++i) sixteen += "0,4," + std::to_string(1000 + i) + "\n";
  const std::vector<TCase> cases = {
      // 25 mA is beyond the 0..24 mA range.
      {"1", "0,4,100\n10,25,4000\n", "Некорректно расставлены точки"},
      // Two neighbours with the same input code.
      {"1", "0,4,100\n10,20,100\n", "Некорректно расставлены точки"},
      {"2", sixteen, "Превышено допустимое количество точек"},
      // What the window refuses too: one ticked row, one code twice, currents that turn back.
      {"2", "0,4,1000\n10,20,\n", "Некорректно расставлены точки"},
      {"2", "0,4,1000\n5,12,9000\n10,20,1000\n", "Некорректно расставлены точки"},
      {"1", "0,4,100\n5,9.99,2000\n10,7.73,4000\n", "Некорректно расставлены точки"},
      {"2", "0;4,00;1000\n5;9,99;9000\n10;7,73;20000\n", "Некорректно расставлены точки"},
      // A current too far from 4 mA is the table's range error, in the operator's language.
      {"2", "0,4,1000\n10,50,20000\n", "Выходной код вне допустимого диапазона"},
      // Below 4 mA the second family has no output code: 3 mA would be written as 5 mA.
      {"2", "0,3,1000\n10,20,20000\n", "Выходной код вне допустимого диапазона"},
  };
  // rows.csv and refused.trr are reused by every case, so an output left behind by one case would
  // fail the exists check in every case after it.
  for (const TCase& c : cases) {
    const std::string rows = Dir.Write("rows.csv", c.Rows);
    const std::string out = Dir.Path("refused.trr");
    const TRun run = RunCli({"build", rows, "--family", c.Family, "-o", out});
    EXPECT_EQ(run.Status, kExitRefused) << c.Rows;
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
    // A refused build must not create the output file, not even an empty or partial one.
    EXPECT_FALSE(std::filesystem::exists(out)) << c.Rows;
  }
}

TEST_F(TableFiles, rowsWithoutAnyInputCodeAreAUsageErrorForEitherFamily) {
  const std::string rows = Dir.Write("rows.csv", "0,4,\n10,20,\n");
  // Rows with only blank input codes are a usage error (status 2), not a refusal (status 1),
  // whichever family is asked for.
  for (const std::string family : {"1", "2"}) {
    const std::string out = Dir.Path("none.trr");
    const TRun run = RunCli({"build", rows, "--family", family, "-o", out});
    EXPECT_EQ(run.Status, kExitUsage) << family;
    EXPECT_NE(run.Err.find("rows.csv: no row has an input code"), std::string::npos) << run.Err;
    EXPECT_FALSE(std::filesystem::exists(out)) << family;
  }
}

TEST_F(TableFiles, buildReplacesAnExistingFileWholeAndFailsForAMissingFolder) {
  const std::string rows = Dir.Write("rows.csv", "0,4,1000\n10,20,20000\n");
  const std::string out = Dir.Write("t.trr", std::string("old contents"));
  ASSERT_EQ(RunCli({"build", rows, "--family", "2", "-o", out}).Status, kExitOk);
  // 69 bytes is the full two-point second-family file (5-byte head plus 64-byte image), so none of
  // the 12 bytes of "old contents" remain.
  EXPECT_EQ(Dir.Read("t.trr").size(), 69u);
  // No temporary file is left beside it.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Dir.Root())) ++entries;
  // Two entries are rows.csv and t.trr; a third would be a temporary file left by the replacement.
  EXPECT_EQ(entries, 2u);

  const TRun run = RunCli({"build", rows, "--family", "2", "-o", Dir.Path("no/such/t.trr")});
  EXPECT_EQ(run.Status, kExitUsage);
  EXPECT_NE(run.Err.find("its folder does not exist"), std::string::npos) << run.Err;
}

TEST_F(TableFiles, dumpShowsBothKindsAndTheirChecks) {
  const std::string rows = Dir.Write("rows.csv", "0,4,1000\n10,20,2000\n");
  // Both files come from the same two rows, so the dumps of the two kinds can be compared point
  // for point.
  ASSERT_EQ(RunCli({"build", rows, "--family", "2", "-o", Dir.Path("two.trr")}).Status, kExitOk);
  ASSERT_EQ(
      RunCli({"build", rows, "--family", "1", "--mode", "4-20", "-o", Dir.Path("one.trr")}).Status,
      kExitOk);

  TRun two = RunCli({"dump", Dir.Path("two.trr")});
  EXPECT_EQ(two.Status, kExitOk) << two.Err;
  EXPECT_NE(two.Out.find("QV2.3, second-family table, 69 bytes"), std::string::npos) << two.Out;
  EXPECT_NE(two.Out.find("computed 0x"), std::string::npos);
  EXPECT_NE(two.Out.find(": ok"), std::string::npos);
  EXPECT_NE(two.Out.find("points:    2 (13 filler pairs)"), std::string::npos);

  const auto csv2 = Lines(RunCli({"dump", Dir.Path("two.trr"), "--csv"}).Out);
  // 2 real points plus 13 filler pairs give 15 CSV lines; the last line shows the filler value
  // 65535,65535.
  ASSERT_EQ(csv2.size(), 15u);
  EXPECT_EQ(csv2[0], "1000,0");
  EXPECT_EQ(csv2[1], "2000,26010");
  EXPECT_EQ(csv2[14], "65535,65535");

  TRun json2 = RunCli({"--json", "dump", Dir.Path("two.trr")});
  EXPECT_NE(json2.Out.find("\"kind\": \"QV2.3\", \"family\": 2"), std::string::npos) << json2.Out;
  EXPECT_NE(json2.Out.find("{\"input_code\": 2000, \"output_code\": 26010, \"current_ma\": 20.00}"),
            std::string::npos);

  // 8197 bytes is the five-byte head plus 4096 16-bit words; the CSV below lists 4095 of them, one
  // line per input code 0..4094.
  TRun one = RunCli({"dump", Dir.Path("one.trr")});
  EXPECT_EQ(one.Status, kExitOk) << one.Err;
  EXPECT_NE(one.Out.find("QV2.x, first-family table, 8197 bytes"), std::string::npos) << one.Out;

  // 4..20 mode, points (1000, 0) and (2000, 65535): flat below and above them.
  const auto csv1 = Lines(RunCli({"dump", "--csv", Dir.Path("one.trr")}).Out);
  // In 4-20 mode the zero point and the extrapolated point sit at the table's flat ends, so code 0
  // reads 0 and code 4094 reads 65535.
  ASSERT_EQ(csv1.size(), 4095u);
  EXPECT_EQ(csv1[0], "0,0");
  EXPECT_EQ(csv1[1000], "1000,0");
  EXPECT_EQ(csv1[2000], "2000,65535");
  EXPECT_EQ(csv1[4094], "4094,65535");
}

TEST_F(TableFiles, damagedAndForeignFilesAreStatusTwo) {
  const std::string rows = Dir.Write("rows.csv", "0,4,1000\n10,20,2000\n");
  ASSERT_EQ(RunCli({"build", rows, "--family", "1", "-o", Dir.Path("one.trr")}).Status, kExitOk);
  ASSERT_EQ(RunCli({"build", rows, "--family", "2", "-o", Dir.Path("two.trr")}).Status, kExitOk);
  std::vector<uint8_t> one = Dir.Read("one.trr");
  std::vector<uint8_t> two = Dir.Read("two.trr");

  std::vector<uint8_t> oneBad = one;
  // Offset 5 + 2 * 3000 is the low byte of entry 3000 after the head; flipping it leaves the
  // stored checksum stale.
  oneBad[5 + 2 * 3000] ^= 0x01;  // an entry changed, the checksum not
  std::vector<uint8_t> twoBad = two;
  // Byte 4 of the second-family image lies inside the point data, so the recomputed CRC no longer
  // matches the stored one.
  twoBad[5 + 4] ^= 0x01;
  // Dropping the last byte gives a length one short of each kind's full size, which the dump
  // reports with both numbers.
  std::vector<uint8_t> oneShort(one.begin(), one.end() - 1);
  std::vector<uint8_t> twoShort(two.begin(), two.end() - 1);
  // Extra trailing bytes are the one damage that dump accepts, with status 0 and a note of how
  // many bytes it skipped.
  std::vector<uint8_t> oneLong = one;
  oneLong.insert(oneLong.end(), 3, 0x00);

  struct TCase {
    std::string Name;
    std::vector<uint8_t> Bytes;
    int Status;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {"one-bad.trr", oneBad, kExitUsage, "the table is damaged"},
      {"two-bad.trr", twoBad, kExitUsage, "CRC 0x"},
      {"one-short.trr", oneShort, kExitUsage, "holds 8197 bytes, this one only 8196"},
      {"two-short.trr", twoShort, kExitUsage, "holds 69 bytes, this one only 68"},
      {"foreign.trr", std::vector<uint8_t>{'Q', 'V', '2', '.', '2', 1, 2, 3}, kExitUsage,
       "not a table file (head \"QV2.2\""},
      {"tiny.trr", std::vector<uint8_t>{'Q', 'V'}, kExitUsage, "not a table file (2 bytes"},
      // Bytes after the image are ignored, as the loaders ignore them.
      {"one-long.trr", oneLong, kExitOk, "3 bytes after the image are ignored"},
  };
  // Each case writes its own file name, so a status or message can be traced back to its case.
  for (const TCase& c : cases) {
    const TRun run = RunCli({"dump", Dir.Write(c.Name, c.Bytes)});
    EXPECT_EQ(run.Status, c.Status) << c.Name << ": " << run.Err;
    // Out and Err are searched together, since the accepted long file reports on Out and the
    // refused files on Err.
    EXPECT_NE((run.Out + run.Err).find(c.Message), std::string::npos) << c.Name << ": " << run.Err;
  }
  const TRun missing = RunCli({"dump", Dir.Path("missing.trr")});
  EXPECT_EQ(missing.Status, kExitUsage);
  EXPECT_NE(missing.Err.find("missing.trr: no such file"), std::string::npos);
}

TEST_F(TableFiles, portsListsWithoutOpening) {
  TCliEnvironment env;
  // The two list sources are replaced so that no real system ports are listed; each returns how
  // many paths it filled in.
  env.Lists.FromRegistry = [&](TRSLevel::TPortList* List) {
    *List = {"/tmp/qvcal-ports/SIM1", "/dev/ttyUSB0"};
    return 2;
  };
  env.Lists.FromDosDevices = [&](TRSLevel::TPortList* List) {
    *List = {"/dev/ttyS0", "/dev/ttyUSB0"};
    return 2;
  };
  const TRun text = RunCli({"ports"}, env);
  EXPECT_EQ(text.Status, kExitOk);
  // Registry paths come first, then the DOS-device paths; /dev/ttyUSB0, which both sources return,
  // appears once, tagged with the first source.
  EXPECT_EQ(Lines(text.Out), (std::vector<std::string>{"/tmp/qvcal-ports/SIM1\treg",
                                                       "/dev/ttyUSB0\treg", "/dev/ttyS0\tdos"}));
  const TRun json = RunCli({"ports", "--json"}, env);
  // The JSON form keeps the same order and the same duplicate rule as the text form, on a single
  // line.
  EXPECT_EQ(json.Out,
            "[{\"path\": \"/tmp/qvcal-ports/SIM1\", \"source\": \"reg\"}, {\"path\": "
            "\"/dev/ttyUSB0\", \"source\": \"reg\"}, {\"path\": \"/dev/ttyS0\", \"source\": "
            "\"dos\"}]\n");
}

}  // namespace
}  // namespace qvcal::cli::test
