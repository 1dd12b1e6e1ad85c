// What a run records of its reference meter and its procedure: the meter matched against the
// register by serial (and model), and a procedure read back from the file as it was kept.
#include <gtest/gtest.h>

#include "cal/procedure.h"
#include "cal/reference_meter.h"

namespace qvcal::cal {
namespace {

using journal::TJson;

TEST(ReferenceMeter, isMatchedBySerialAndModelWhereTheRegisterGivesThem) {
  const meter::TMeterIdentity id = meter::ParseIdentity("ACME,DMM-7,MY1234,1.0");
  struct TCase {
    const char* Register;
    bool Registered;
  };
  const TCase cases[] = {
      {R"({"current_meter": {"serial": "MY1234", "certificate": "C-1"}})", true},
      {R"([{"serial": " my 1234 ", "model": "dmm-7"}])", true},
      {R"([{"serial": "MY1234", "model": "DMM-8"}])", false},  // same serial, another model
      {R"({"force_machine": {"serial": "FM-1"}})", false},
      {R"({"current_meter": {"serial": 1234}})", false},
      {"null", false},
      {R"("not a register")", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Register);
    const TMeterMatch m = MatchMeter(id, TJson::parse(c.Register));
    EXPECT_EQ(m.Registered, c.Registered);
    EXPECT_EQ(m.Warning.empty(), c.Registered);
  }
  // A meter without a serial number matches nothing, not even an entry without one.
  EXPECT_FALSE(
      MatchMeter(meter::ParseIdentity("ACME,DMM-7,0,1.0"), TJson::parse(R"([{"serial": ""}])"))
          .Registered);

  const TJson record =
      MeterRecordJson(id, "tcp:10.0.0.5:5025", MatchMeter(id, TJson::parse(R"([{"serial": "MY1234",
                                          "certificate": "C-1", "due": "2027-01-31"}])")));
  EXPECT_EQ(record["registered"], true);
  EXPECT_EQ(record["certificate"], "C-1");
  EXPECT_EQ(record["due"], "2027-01-31");
  EXPECT_EQ(ReadingsReferenceJson(nullptr), TJson::parse(R"({"readings": "transmitter"})"));
  EXPECT_EQ(ReadingsReferenceJson(&record)["meter"]["serial"], "MY1234");
}

TEST(Procedure, readsBackAsKeptAndRefusesWhatIsOutOfRange) {
  TProcedure p;
  p.Name = "bench-3";
  p.PreloadCycles = 3;
  p.DwellS = 2.5;
  p.Readings = 7;
  p.IntervalMs = 50;
  TProcedure back;
  back.Name = "bench-3";
  std::string error;
  ASSERT_TRUE(ProcedureFromJson(ProcedureJson(p, false), back, error)) << error;
  EXPECT_EQ(ProcedureJson(back), ProcedureJson(p));

  for (const char* bad : {R"({"preload_cycles": 21})", R"({"dwell_s": -1})",
                          R"({"readings": "five"})", R"({"interval_ms": 0})", "[]"}) {
    TProcedure q;
    EXPECT_FALSE(ProcedureFromJson(TJson::parse(bad), q, error)) << bad;
  }
}

}  // namespace
}  // namespace qvcal::cal
