// The command line: what each accepted form means, and a clear status-2 message for each
// mistake, before any file or port is touched.
#include <gtest/gtest.h>

#include "cli/cli_error.h"
#include "cli/cli_options.h"
#include "cli/console.h"
#include "tests/cli/cli_test_util.h"

namespace qvcal::cli::test {
namespace {

TCliOptions Parse(std::vector<std::string> Args) {
  return ParseCommandLine(Args);
}

// Covers three forms: options before the command, options after it, and the --name=value spelling
// mixed on both sides.
TEST(CliOptions, globalOptionsStandBeforeOrAfterTheCommand) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--port", "/dev/ttyUSB0", "--json", "--timeout-s", "2.5", "detect"},
           {"detect", "--port", "/dev/ttyUSB0", "--json", "--timeout-s", "2.5"},
           {"--port=/dev/ttyUSB0", "detect", "--timeout-s=2.5", "--json"}}) {
    const TCliOptions o = Parse(args);
    EXPECT_EQ(o.Command, TCommand::Detect);
    EXPECT_EQ(o.Port, "/dev/ttyUSB0");
    EXPECT_TRUE(o.Json);
    EXPECT_DOUBLE_EQ(o.TimeoutS, 2.5);
  }
}

TEST(CliOptions, commandOptionsAndDefaults) {
  TCliOptions o = Parse({"monitor"});
  EXPECT_FALSE(o.Count.has_value());
  EXPECT_TRUE(o.Mode24);  // the window starts every connection in the 0..24 mA mode
  // With no --timeout-s given, the timeout is 10 seconds.
  EXPECT_DOUBLE_EQ(o.TimeoutS, 10.0);

  o = Parse({"monitor", "--count", "5", "--mode", "4-20"});
  EXPECT_EQ(o.Count, 5);
  EXPECT_FALSE(o.Mode24);

  o = Parse({"build", "rows.csv", "--family", "2", "-o", "out.trr"});
  EXPECT_EQ(o.Command, TCommand::Build);
  EXPECT_EQ(o.File, "rows.csv");
  EXPECT_EQ(o.Family, 2);
  EXPECT_EQ(o.Output, "out.trr");

  o = Parse({"zero", "correct", "--code", "1234"});
  EXPECT_EQ(o.Zero, TZeroAction::Correct);
  EXPECT_EQ(o.ZeroCode, 1234);

  // The -- ends option parsing, so "-odd.trr" is taken as the file and not as an option.
  o = Parse({"dump", "--csv", "--", "-odd.trr"});
  EXPECT_EQ(o.File, "-odd.trr");
  EXPECT_TRUE(o.Csv);

  // A command's options may also stand before it.
  o = Parse({"--count", "3", "--json", "monitor", "--interval-ms", "200"});
  EXPECT_EQ(o.Command, TCommand::Monitor);
  EXPECT_EQ(o.Count, 3);
  EXPECT_EQ(o.IntervalMs, 200);
  // The same option name means what its command says.
  o = Parse({"verify", "r.csv", "--serial", "SN-T1", "--tolerance", "0.5", "--interval-ms", "50"});
  EXPECT_EQ(o.SteadyIntervalMs, 50);
  EXPECT_EQ(o.IntervalMs, 0);

  // --help after a command turns the run into help on that command.
  o = Parse({"write", "x.csv", "--help"});
  EXPECT_EQ(o.Command, TCommand::Help);
  EXPECT_EQ(o.HelpTopic, "write");
  EXPECT_EQ(Parse({"help", "dump"}).HelpTopic, "dump");
  o = Parse({"-h"});
  EXPECT_EQ(o.Command, TCommand::Help);
  EXPECT_EQ(o.HelpTopic, "");
}

// Every case must throw a TCliError with the usage status and a message that contains the expected
// text. A parse that returns instead is reported as accepted.
TEST(CliOptions, mistakesAreUsageErrorsNamingTheArgument) {
  struct TCase {
    std::vector<std::string> Args;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {{}, "no command given"},
      {{"--json"}, "no command given"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"detect", "--bogus"}, "unknown option '--bogus'"},
      {{"detect", "extra"}, "unexpected argument 'extra'"},
      {{"--port"}, "--port wants a value"},
      {{"--timeout-s", "0", "detect"}, "--timeout-s wants a number of seconds"},
      {{"--timeout-s", "abc", "detect"}, "not 'abc'"},
      {{"monitor", "--count", "0"}, "--count wants a whole number 1.."},
      {{"monitor", "--count", "5x"}, "not '5x'"},
      {{"monitor", "--mode", "0-20"}, "--mode is 0-24 or 4-20"},
      {{"write"}, "write wants the file of table rows"},
      {{"build", "r.csv", "-o", "x.trr"}, "build wants --family 1 or --family 2"},
      {{"build", "r.csv", "--family", "3", "-o", "x.trr"}, "--family wants a whole number 1..2"},
      {{"build", "r.csv", "--family", "1"}, "build wants -o FILE.trr"},
      {{"save"}, "save wants a table file"},
      {{"zero"}, "zero wants set, reset or correct"},
      {{"zero", "up"}, "not 'up'"},
      {{"zero", "correct"}, "zero correct wants --code N"},
      {{"zero", "correct", "--code", "70000"}, "--code wants a whole number 0..65535"},
      {{"zero", "set", "--code", "5"}, "--code applies to zero correct only"},
      {{"dump", "x.trr", "--mode", "4-20"}, "--mode does not apply to dump"},
      {{"detect", "--json", "--json"}, "--json given twice"},
      {{"detect", "--json=yes"}, "--json takes no value"},
      {{"report", "--serial", "2", "--id", "x", "-o", "r.html"}, "exclude each other"},
      {{"report", "--last", "2", "-o", "r.pdf"}, "--last does not apply to report"},
      {{"report", "--id", "x"}, "report wants -o FILE.pdf (or FILE.html) or --dcc FILE.xml"},
      {{"report", "-o", "r.txt"}, "report writes -o FILE.pdf or -o FILE.html, not 'r.txt'"},
      {{"report", "--dcc", "r.pdf"}, "report writes the DCC as --dcc FILE.xml, not 'r.pdf'"},
      {{"plot", "t.trr", "-o", "x.png"}, "plot writes SVG (-o FILE.svg) or PDF (-o FILE.pdf)"},
      {{"build", "r.csv", "--family", "1", "-o"}, "-o wants a value"},
      {{"build", "r.csv", "detect"}, "unexpected argument 'detect' for build"},
      {{"help", "frobnicate"}, "unknown command 'frobnicate'"},
  };
  for (const TCase& c : cases) {
    // The arguments are joined only to label failure messages.
    std::string joined;
    for (const auto& a : c.Args) joined += a + " ";
    try {
      ParseCommandLine(c.Args);
      ADD_FAILURE() << "accepted: " << joined;
    } catch (const TCliError& e) {
      EXPECT_EQ(e.Status(), kExitUsage) << joined;
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos)
          << joined << "-> " << e.what();
    }
  }
}

TEST(CliOptions, helpGoesToStandardOutputAndUsageErrorsToStandardError) {
  TRun help = RunCli({"--help"});
  EXPECT_EQ(help.Status, kExitOk);
  EXPECT_NE(help.Out.find("Usage: qvctl"), std::string::npos);
  EXPECT_TRUE(help.Err.empty());

  // A negative count is rejected, so nothing should reach standard output.
  TRun bad = RunCli({"monitor", "--count", "-1"});
  EXPECT_EQ(bad.Status, kExitUsage);
  EXPECT_TRUE(bad.Out.empty());
  // rfind from position 0 checks that standard error begins with "qvctl: ".
  EXPECT_EQ(bad.Err.rfind("qvctl: ", 0), 0u) << bad.Err;

  TRun clash = RunCli({"--json", "dump", "x.trr", "--csv"});
  EXPECT_EQ(clash.Status, kExitUsage);
  EXPECT_NE(clash.Err.find("exclude each other"), std::string::npos);
}

TEST(CliConsole, jsonStringsStayValidForAnyBytes) {
  EXPECT_EQ(JsonString("QV2.2"), "\"QV2.2\"");
  EXPECT_EQ(JsonString("Калибровка"), "\"Калибровка\"");
  EXPECT_EQ(JsonString("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
  // A transmitter's identification may hold any byte: control bytes and stray high bytes are
  // escaped instead of producing invalid UTF-8.
  EXPECT_EQ(JsonString(std::string("Q\x01V\xFF", 4)), "\"Q\\u0001V\\u00ff\"");
  EXPECT_EQ(JsonString("\xD0"), "\"\\u00d0\"");  // a cut-off two-byte sequence
  // The length keeps the NUL byte, which PrintableText shows as \x00, with DEL shown as \x7f.
  EXPECT_EQ(PrintableText(std::string("QV\0\x7F", 4)), "QV\\x00\\x7f");
}

TEST(CliConsole, currentsAreShownWithTwoDecimalsAndAPoint) {
  // Rounds to two decimals: 12.345678 gives 12.35, 0.004 gives 0.00, and -3.578 gives -3.58.
  EXPECT_EQ(FormatFixed2(12.345678), "12.35");
  EXPECT_EQ(FormatFixed2(24.0), "24.00");
  EXPECT_EQ(FormatFixed2(0.004), "0.00");
  EXPECT_EQ(FormatFixed2(-3.578), "-3.58");
  EXPECT_EQ(Hex4(0x2995), "0x2995");
}

TEST(CliConsole, progressBarOnlyWhenAskedAndEndedBeforeTheNextLine) {
  std::ostringstream out;
  std::ostringstream err;
  // With false as the third argument, Progress and EndProgress write nothing to standard error.
  TConsole quiet(out, err, false);
  quiet.Progress(5, 15);
  quiet.EndProgress();
  EXPECT_TRUE(err.str().empty());

  TConsole bar(out, err, true);
  bar.Progress(15, 15);
  bar.Error("done");
  // The progress line is ended with a newline before the error message, so "15/15" and "qvctl:
  // done" never share a line.
  EXPECT_NE(err.str().find("15/15\nqvctl: done\n"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace qvcal::cli::test
