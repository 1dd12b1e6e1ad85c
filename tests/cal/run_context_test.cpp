// The context a run is recorded with, built from a real record store in a temporary folder.
#include "cal/run_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "journal/record_store.h"

namespace qvcal::cal {
namespace {

class RunContext : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = std::filesystem::temp_directory_path() /
          ("qvcal_run_context_" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    Store = journal::TRecordStore::Open((Dir / "records.db").string());
  }
  void TearDown() override {
    Store.reset();
    std::filesystem::remove_all(Dir);
  }
  void Register(const std::string& Name, const std::string& Due) {
    journal::TInstrument i;
    i.Name = Name;
    i.Kind = "meter";
    i.Serial = "S-" + Name;
    i.Certificate = "C-" + Name;
    i.Due = Due;
    Store->PutInstrument(i);
  }

  std::filesystem::path Dir;
  std::unique_ptr<journal::TRecordStore> Store;
};

TEST_F(RunContext, aReferencePastItsDueDateRefusesTheRunUnlessTheOverrideIsRecorded) {
  Register("dmm", "2026-12-17");
  Register("press", "2026-12-18");  // due today: still in date
  TRunContextInput in;
  in.Today = "2026-12-18";
  in.OperatorName = "Petrova";
  const TRunContext refused = BuildRunContext(*Store, in);
  EXPECT_TRUE(refused.Refused);
  ASSERT_EQ(refused.Overdue.size(), 1u);
  EXPECT_EQ(OverdueText(refused.Overdue[0]),
            "reference dmm (serial S-dmm, certificate C-dmm) was due on 2026-12-17");
  EXPECT_TRUE(refused.Context.is_null());

  in.AllowOverdue = true;
  const TRunContext run = BuildRunContext(*Store, in);
  EXPECT_FALSE(run.Refused);
  EXPECT_EQ(run.Context["register"].size(), 2u);
  ASSERT_EQ(run.Context["overrides"].size(), 1u);
  EXPECT_EQ(run.Context["overrides"][0]["instrument"], "dmm");
  EXPECT_EQ(run.Context["overrides"][0]["by"], "Petrova");

  // All in date: no override is recorded, whatever was asked.
  in.Today = "2026-01-01";
  EXPECT_FALSE(BuildRunContext(*Store, in).Context.contains("overrides"));
}

TEST_F(RunContext, theFiguresAndConditionsGivenAreRecordedAndNoneInvented) {
  struct TCase {
    TConditions Conditions;
    const char* Expected;  // the context's "conditions", dumped; "" for none
  };
  const TCase cases[] = {
      {{21.5, 45.0}, R"({"temperature_c":21.5,"humidity_pct":45.0})"},
      {{-30.0, std::nullopt}, R"({"temperature_c":-30.0})"},
      {{std::nullopt, 0.0}, R"({"humidity_pct":0.0})"},
      {{}, ""},
  };
  for (const TCase& c : cases) {
    TRunContextInput in;
    in.Today = "2026-12-18";
    in.Figures.RowsFile = "rows.csv";
    in.Figures.Cycles = 2;
    in.Figures.TolerancePct = 0.1;
    in.Conditions = c.Conditions;
    const journal::TJson context = BuildRunContext(*Store, in).Context;
    EXPECT_EQ(context.contains("conditions") ? context["conditions"].dump() : "", c.Expected);
    EXPECT_EQ(context["procedure"].dump(),
              R"({"rows_file":"rows.csv","cycles":2,"tolerance_pct":0.1})");
    EXPECT_TRUE(context["register"].is_array());
  }
}

TEST_F(RunContext, theInstrumentsFileJoinsAnEmptyRegisterOnce) {
  const std::string file = (Dir / "instruments.json").string();
  std::ofstream(file) << R"({"current_meter": {"name": "DMM-1", "serial": "77",
      "due": "2030-01-01"}, "laboratory": "Lab", "force_machine": {"certificate": "F-1"}})";
  TRunContextInput in;
  in.Today = "2026-12-18";
  in.InstrumentsFile = file;
  EXPECT_EQ(BuildRunContext(*Store, in).Context["register"].size(), 2u);
  // Once imported, the register is the source: the file changed afterwards is not read again.
  std::ofstream(file) << R"({"current_meter": {"serial": "78"}})";
  const journal::TJson listed = BuildRunContext(*Store, in).Context["register"];
  ASSERT_EQ(listed.size(), 2u);
  for (const auto& i : listed) EXPECT_NE(i["serial"], "78");
  // An entry is registered under its own name, the key saying what it is; one without a name
  // under its key.
  const auto registered = Store->Instruments();
  ASSERT_EQ(registered.size(), 2u);
  EXPECT_EQ(registered[0].Name, "DMM-1");
  EXPECT_EQ(registered[0].Kind, "current_meter");
  EXPECT_EQ(registered[1].Name, "force_machine");
  EXPECT_EQ(registered[1].Kind, "force_machine");

  // A file that is no JSON object is refused by the import, not taken for an empty one.
  std::ofstream(file) << "[1, 2]";
  EXPECT_THROW(ImportInstrumentsFile(*Store, file), std::runtime_error);
  EXPECT_THROW(ImportInstrumentsFile(*Store, (Dir / "none.json").string()), std::runtime_error);
}

}  // namespace
}  // namespace qvcal::cal
