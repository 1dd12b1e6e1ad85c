// The meter's texts: addresses as users write them, *IDN? answers, SCPI readings and a
// command's output, with the answers real instruments give when something is wrong.
#include <gtest/gtest.h>

#include "meter/meter.h"

namespace qvcal::meter {
namespace {

// Serial addresses default to 9600 baud and TCP addresses to port 5025. IPv6 hosts go in brackets,
// and the brackets are not part of Port.
TEST(MeterAddress, readsSerialAndTcpAddressesAndRefusesTheRest) {
  struct TCase {
    const char* Text;
    bool Ok;
    TMeterSource::TKind Kind;
    const char* Port;
    int Number;  // baud or TCP port
  };
  using K = TMeterSource::TKind;
  // Ports 0 and 70000 and an empty port are refused, as are an unclosed bracket, a non-numeric
  // baud rate, a missing prefix and unknown prefixes.
  const TCase cases[] = {
      {"serial:/dev/ttyUSB0", true, K::Serial, "/dev/ttyUSB0", 9600},
      {"serial:COM3,115200", true, K::Serial, "COM3", 115200},
      {"tcp:192.168.0.12", true, K::Tcp, "192.168.0.12", 5025},
      {"tcp:dmm.lab:5026", true, K::Tcp, "dmm.lab", 5026},
      {"tcp:[fe80::1]:5025", true, K::Tcp, "fe80::1", 5025},
      {"tcp:[::1]", true, K::Tcp, "::1", 5025},
      {"serial:", false, K::Serial, "", 0},
      {"serial:COM3,fast", false, K::Serial, "", 0},
      {"tcp:", false, K::Tcp, "", 0},
      {"tcp:host:0", false, K::Tcp, "", 0},
      {"tcp:host:70000", false, K::Tcp, "", 0},
      {"tcp:host:", false, K::Tcp, "", 0},
      {"tcp:[::1", false, K::Tcp, "", 0},
      {"/dev/ttyUSB0", false, K::Serial, "", 0},
      {"usb:0x1234", false, K::Serial, "", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TMeterSource s;
    std::string error;
    ASSERT_EQ(ParseMeterAddress(c.Text, s, error), c.Ok);
    if (!c.Ok) {
      // Every refusal must come with an error message.
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(s.Kind, c.Kind);
    EXPECT_EQ(s.Port, c.Port);
    // Number is checked against the baud rate for serial sources and the TCP port for TCP sources.
    EXPECT_EQ(c.Kind == K::Serial ? s.Baud : s.TcpPort, c.Number);
    // What Describe writes reads back as the same meter.
    TMeterSource again;
    // Describe's text must parse back to the same port, which checks the bracketing of IPv6 hosts
    // too.
    ASSERT_TRUE(ParseMeterAddress(s.Describe(), again, error)) << s.Describe();
    EXPECT_EQ(again.Port, s.Port);
  }
}

TEST(MeterIdentity, takesTheFourFieldsAndNothingElse) {
  // Spaces around each field and the trailing CRLF are trimmed away.
  const TMeterIdentity id = ParseIdentity(" ACME Instruments, DMM-7 ,MY1234,01.02-03\r\n");
  EXPECT_EQ(id.Maker, "ACME Instruments");
  EXPECT_EQ(id.Model, "DMM-7");
  EXPECT_EQ(id.Serial, "MY1234");
  EXPECT_EQ(id.Firmware, "01.02-03");
  // Describe leaves out the firmware field.
  EXPECT_EQ(id.Describe(), "ACME Instruments DMM-7, serial MY1234");
  // SCPI answers 0 for "no serial number".
  EXPECT_EQ(ParseIdentity("ACME,DMM-7,0,1.0").Serial, "");
  // Empty text, a number, three fields, an empty field and a control character all yield no model.
  for (const char* junk : {"", "+1.2E-03", "a,b,c", "a,,c,d", "A,B\x01,C,D"}) {
    EXPECT_TRUE(ParseIdentity(junk).Model.empty()) << junk;
  }
}

TEST(MeterReading, takesAmperesAndRefusesWhatNoLoopCarries) {
  struct TCase {
    const char* Answer;
    bool Ok;
    double Ma;
    const char* ErrorPart;
  };
  // Answers are in amperes and come back as milliamperes, so 1.2E-02 A becomes 12.0034 mA. ±9.9E37
  // is reported as overload, and values outside the accepted range, NaN included, are refused.
  const TCase cases[] = {
      {"+1.20034000E-02", true, 12.0034, ""},
      {"4.000E-03\r", true, 4.0, ""},
      {"-5.0E-04", true, -0.5, ""},
      {"0.024", true, 24.0, ""},
      {"+9.90000000E+37", false, 0, "overload"},
      {"-9.9E37", false, 0, "overload"},
      {"+5.0E-02", false, 0, "out of range"},  // 50 mA: no 4..20 loop
      {"-2.0E-03", false, 0, "out of range"},
      {"1.2E+01", false, 0, "out of range"},  // volts, or a wrong function
      {"nan", false, 0, "out of range"},
      {"", false, 0, "not a reading"},
      {"#\x7F?!", false, 0, "not a reading"},
      {"1.2E-02;1", false, 0, "not a reading"},
      {"++1E-3", false, 0, "not a reading"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Answer);
    // On failure, Error holds the reason, which the case checks by substring.
    const TMeterReading r = ReadingFromAmps(c.Answer);
    ASSERT_EQ(r.Ok, c.Ok) << r.Error;
    if (c.Ok) {
      EXPECT_NEAR(r.Ma, c.Ma, 1e-9);
    } else {
      EXPECT_NE(r.Error.find(c.ErrorPart), std::string::npos) << r.Error;
    }
  }
}

TEST(MeterReading, aCommandPrintsOneNumberInMilliamperes) {
  // This reader takes text already in milliamperes. Surrounding whitespace and a trailing "mA" are
  // accepted.
  EXPECT_NEAR(ReadingFromMilliampText("12.003\n").Ma, 12.003, 1e-12);
  EXPECT_NEAR(ReadingFromMilliampText("  19.99 mA\r\n").Ma, 19.99, 1e-12);
  // Empty text, words, a decimal comma, extra tokens and two lines are all refused.
  for (const char* bad : {"", "\n", "twelve", "12,003", "12.0 mA extra", "12.0\n13.0\n"}) {
    EXPECT_FALSE(ReadingFromMilliampText(bad).Ok) << bad;
  }
  EXPECT_FALSE(ReadingFromMilliampText("30").Ok);  // out of range
}

#ifndef _WIN32
TEST(CommandMeter, runsTheCommandForEveryReading) {
  std::string error;
  // A command source runs a shell command each time a reading is taken. Here the output 12.5 is
  // read as 12.5 mA.
  auto meter = OpenMeter(CommandMeterSource("echo 12.5"), {}, error);
  ASSERT_TRUE(meter) << error;
  TMeterIdentity id;
  ASSERT_TRUE(meter->Identify(id, error));
  // The identity text names the command, and there is no serial number.
  EXPECT_EQ(id.Text, "command: echo 12.5");
  EXPECT_TRUE(id.Serial.empty());
  const TMeterReading r = meter->ReadMa();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_DOUBLE_EQ(r.Ma, 12.5);
}

TEST(CommandMeter, aFailingSilentOrSlowCommandGivesNoReading) {
  struct TCase {
    const char* Command;
    const char* ErrorPart;
  };
  const TCase cases[] = {
      {"echo 12.5; exit 3", "status 3"},
      {"echo not-a-number", "not one reading"},
      {"true", "not one reading"},
      {"exec sleep 30", "did not end"},
  };
  TMeterOptions o;
  // The 300 ms limit keeps the sleeping case short.
  o.Timeout = std::chrono::milliseconds(300);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Command);
    std::string error;
    auto meter = OpenMeter(CommandMeterSource(c.Command), o, error);
    ASSERT_TRUE(meter);
    const TMeterReading r = meter->ReadMa();
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find(c.ErrorPart), std::string::npos) << r.Error;
  }
}

TEST(SerialMeter, aPortThatIsNotThereIsSaidSo) {
  TMeterSource s;
  std::string error;
  // The address parses. Only the opening of the port fails, and the error names the path.
  ASSERT_TRUE(ParseMeterAddress("serial:/dev/qvcal-no-such-port", s, error));
  EXPECT_FALSE(OpenMeter(s, {}, error));
  EXPECT_NE(error.find("/dev/qvcal-no-such-port"), std::string::npos) << error;
  // /dev/null exists, so the failure here comes from the unsupported baud rate, and the error says
  // so.
  ASSERT_TRUE(ParseMeterAddress("serial:/dev/null,12345", s, error));
  EXPECT_FALSE(OpenMeter(s, {}, error));
  EXPECT_NE(error.find("baud"), std::string::npos) << error;
}
#endif

}  // namespace
}  // namespace qvcal::meter
