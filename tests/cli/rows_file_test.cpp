// ROWS.csv: the rows in order with their ticks, and a message naming the file and the line for
// every line that cannot be a row.
#include "cli/rows_file.h"

#include <gtest/gtest.h>

#include "cli/cli_error.h"
#include "tests/cli/cli_test_util.h"

namespace qvcal::cli::test {
namespace {

TEST(RowsFile, rowsInFileOrderWithEmptyCodesUnticked) {
  const auto rows = ParseRows(
      "load_tf,current_ma,input_code\n"
      "0,4,400\n"
      "5.0,8.00,\n"
      " 10 , 12 , 2200 \n"
      "15,16\n"
      "20,20,4000\n",
      "rows.csv");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_TRUE(rows[0].Ticked());
  EXPECT_EQ(rows[0].InputCode, 400);
  EXPECT_DOUBLE_EQ(rows[0].CurrentMa, 4.0);
  EXPECT_FALSE(rows[1].Ticked());
  EXPECT_DOUBLE_EQ(rows[1].LoadTf, 5.0);
  EXPECT_EQ(rows[2].InputCode, 2200);
  EXPECT_DOUBLE_EQ(rows[2].CurrentMa, 12.0);
  EXPECT_FALSE(rows[3].Ticked());  // two fields: no input code
  EXPECT_EQ(rows[4].InputCode, 4000);
  EXPECT_EQ(rows[4].Line, 6);
}

TEST(RowsFile, spreadsheetHabitsAreAccepted) {
  // Byte-order mark, CR line ends, quoted fields, comments, blank lines, no header, no final
  // line end.
  const auto rows = ParseRows(
      "\xEF\xBB\xBF# bench 3, 2024-05-01\r\n"
      "\r\n"
      "\"0\",\"4.00\",\"1000\"\r\n"
      "+10,20,\"20000\"",
      "rows.csv");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].InputCode, 1000);
  EXPECT_EQ(rows[0].Line, 3);
  EXPECT_DOUBLE_EQ(rows[1].LoadTf, 10.0);
  EXPECT_EQ(rows[1].InputCode, 20000);
}

// Spreadsheets in Russian locales: ';' between the fields and decimal commas, detected per
// file; the first line is a header only when it holds no number.
TEST(RowsFile, semicolonFilesTakeDecimalCommas) {
  struct TCase {
    std::string Text;
    std::vector<double> Currents;
    std::vector<int> Codes;
  };
  const std::vector<TCase> cases = {
      {"0;4,00;1000\r\n10;20,00;20000\r\n", {4.0, 20.0}, {1000, 20000}},
      {"\xEF\xBB\xBFНагрузка;Ток;Код\n0;4,5;1000\n\"10,5\";20;\n", {4.5, 20.0}, {1000, -1}},
      {"0;4.25;1000\n5;12;\n10;20;20000\n", {4.25, 12.0, 20.0}, {1000, -1, 20000}},
      // A first line with a number is a row, whatever else it holds.
      {"0;4;1000\n10;20;20000\n", {4.0, 20.0}, {1000, 20000}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const auto rows = ParseRows(c.Text, "rows.csv");
    ASSERT_EQ(rows.size(), c.Currents.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_DOUBLE_EQ(rows[i].CurrentMa, c.Currents[i]);
      EXPECT_EQ(rows[i].InputCode, c.Codes[i]);
    }
  }
  EXPECT_DOUBLE_EQ(ParseRows("load;current;code\n0;4;1\n10,5;20;2\n", "r.csv")[1].LoadTf, 10.5);
}

TEST(RowsFile, malformedLinesNameFileAndLine) {
  struct TCase {
    std::string Text;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {"0,4,100\nabc,8,200\n", "rows.csv:2: load_tf 'abc' is not a number"},
      {"0,4,100\n5,eight,200\n", "rows.csv:2: current_ma 'eight' is not a number"},
      {"0,4,100\n5,nan,200\n", "rows.csv:2: current_ma 'nan' is not a number"},
      {"0,4,100\n5,8,2.5\n", "rows.csv:2: input_code '2.5' is not a whole number 1..65535"},
      // The window takes a captured 0 for a failed read: no row of its can be ticked with it.
      {"0,4,100\n5,8,0\n10,20,900\n",
       "rows.csv:2: input_code 0 is what the window takes for a "
       "failed read"},
      {"0,4,100\n5,8,-1\n", "rows.csv:2: input_code '-1'"},
      {"0,4,100\n5,8,65536\n", "rows.csv:2: input_code '65536'"},
      {"0,4,100\n5,8,200,7\n", "rows.csv:2: expected load_tf,current_ma,input_code (3 fields"},
      {"0,4,100\n5\n", "rows.csv:2: expected load_tf,current_ma,input_code"},
      // The first line decides the separator for the whole file.
      {"0,4,100\n5;8;200\n", "rows.csv:2: expected load_tf,current_ma,input_code"},
      {"0;4,00;100\n5,8,200\n",
       "rows.csv:2: expected load_tf;current_ma;input_code (3 fields "
       "separated by ';'"},
      {"0;4,00;100\n5;8,0,0;200\n", "rows.csv:2: current_ma '8,0,0' is not a number"},
      {"0;4,00;100\n5;8.1,5;200\n", "rows.csv:2: current_ma '8.1,5' is not a number"},
      {"load,current,code\n0,4,100\n\"5,8,200\n", "rows.csv:3: a quote is not closed"},
      {"load,current,code\n0,4,100\n",
       "rows.csv: 1 row(s); the point table uses at least rows 0 and 1"},
      {"# nothing\n", "rows.csv: 0 row(s)"},
  };
  for (const TCase& c : cases) {
    try {
      ParseRows(c.Text, "rows.csv");
      ADD_FAILURE() << "accepted: " << c.Text;
    } catch (const TCliError& e) {
      EXPECT_EQ(e.Status(), kExitUsage);
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos)
          << c.Text << "-> " << e.what();
    }
  }
}

TEST(RowsFile, thePointTableHoldsThirtyOneRows) {
  std::string text;
  for (int i = 0; i < kMaxRows; ++i) text += std::to_string(i) + ",4,\n";
  EXPECT_EQ(ParseRows(text, "rows.csv").size(), static_cast<size_t>(kMaxRows));
  text += "31,4,\n";
  try {
    ParseRows(text, "rows.csv");
    ADD_FAILURE() << "32 rows accepted";
  } catch (const TCliError& e) {
    EXPECT_NE(std::string(e.what()).find("rows.csv:32: more than 31 rows"), std::string::npos)
        << e.what();
  }
}

TEST(RowsFile, unreadableFilesAreNamed) {
  TTempDir dir;
  struct TCase {
    std::string Path;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {dir.Path("missing.csv"), "missing.csv: no such file"},
      {dir.Root(), ": is a folder, not a file"},
  };
  for (const TCase& c : cases) {
    try {
      ReadRowsFile(c.Path);
      ADD_FAILURE() << c.Path;
    } catch (const TCliError& e) {
      EXPECT_EQ(e.Status(), kExitUsage);
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
  }
  const std::string good = dir.Write("rows.csv", "0,4,100\n10,20,4000\n");
  EXPECT_EQ(ReadRowsFile(good).size(), 2u);
}

}  // namespace
}  // namespace qvcal::cli::test
