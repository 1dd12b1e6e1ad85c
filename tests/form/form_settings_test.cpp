// The window's remembered settings: the file's parsing (what does not fit keeps its default) and
// the form core restoring on a second start what the first one left, through the view.
#include "form/form_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "form/main_form.h"
#include "journal/journal_file.h"
#include "link/rs_level.h"
#include "tests/form/form_fixture.h"

namespace qvcal {
namespace {

namespace fs = std::filesystem;

bool SameSettings(const TFormSettings& A, const TFormSettings& B) {
  return A.FixedPort == B.FixedPort && A.PortName == B.PortName && A.Mode24 == B.Mode24 &&
         A.MaxLoad == B.MaxLoad && A.Points == B.Points && A.Operator == B.Operator &&
         A.Records == B.Records;
}

TEST(FormSettingsFile, valuesThatDoNotFitKeepTheirDefaults) {
  const TFormSettings defaults;
  struct TCase {
    const char* Text;
    TFormSettings Want;
  };
  TFormSettings full;
  full.FixedPort = true;
  full.PortName = "ttyUSB3";
  full.Mode24 = false;
  full.MaxLoad = "5.5";
  full.Points = 30;
  TFormSettings onlyPoints;
  onlyPoints.Points = 12;
  TFormSettings who;
  who.Operator = "Иванов И. И.";
  who.Records = "/srv/qvcal/records.db";
  const TCase cases[] = {
      {"", defaults},
      {"fixed_port=1\nport=ttyUSB3\nrange=4-20\nmax_load=5.5\npoints=30\n", full},
      // Windows line ends, comments, unknown keys and blank lines are read past.
      {"# note\r\nfixed_port=1\r\n\r\nport=ttyUSB3\r\ncolour=blue\r\nrange=4-20\r\n"
       "max_load=5.5\r\npoints=30\r\n",
       full},
      // Every value out of what the controls allow.
      {"fixed_port=yes\nport=\nrange=0-20\nmax_load=123.4\npoints=31\n", defaults},
      {"max_load=.\npoints=0\n", defaults},
      {"max_load=1.234\npoints=-1\n", defaults},
      {"max_load=2,0\npoints=5x\n", defaults},
      {"port=tty\x01USB\n", defaults},
      {"points=12\nmax_load=abc\n", onlyPoints},
      {"operator=Иванов И. И.\nrecords=/srv/qvcal/records.db\n", who},
      {"operator=\nrecords=\n", defaults},
      {"operator=a\tb\n", defaults},
      {"\xff\xfe\x00garbage without lines", defaults},
  };
  for (const TCase& c : cases) {
    EXPECT_TRUE(SameSettings(ParseFormSettings(c.Text), c.Want)) << c.Text;
  }
  EXPECT_TRUE(SameSettings(ParseFormSettings(FormatFormSettings(full)), full));
  // A whole number as the operator types it into the Windows field.
  TFormSettings whole;
  whole.MaxLoad = "50";
  EXPECT_TRUE(SameSettings(ParseFormSettings("max_load=50\n"), whole));
}

// What the operator typed is what a later start shows, whichever way it was typed.
TEST(FormSettingsFile, theTypedMaximumLoadIsRemembered) {
  const std::pair<const char*, const char*> cases[] = {
      {"50", "50"}, {"7.25", "7.25"}, {"7,25", "7.25"}, {" 5.5 ", "5.5"}, {"12.", "12.0"},
  };
  for (const auto& [typed, kept] : cases) {
    test::TFormFixture f;
    f.Form->StressEditChange(typed);
    EXPECT_EQ(f.Form->Settings().MaxLoad, kept) << typed;
  }
}

class RememberedSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    Dir = fs::temp_directory_path() / ("qvcal-settings-" + std::to_string(rd()));
    File = Dir / "qvcal" / "qvcal.conf";  // the folder is made by the first save
    TMainForm::RememberSettingsIn(File);
  }
  void TearDown() override {
    TMainForm::RememberSettingsIn({});
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
  static std::string Contents(const fs::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path Dir;
  fs::path File;
};

TEST_F(RememberedSettings, aSecondStartShowsWhatTheFirstOneLeft) {
  {
    test::TFormFixture first;
    TMainForm& form = *first.Form;
    form.SetPortBoxClick(true);
    form.SetPortEdtChange("ttyS1");
    form.ModeClick(false);
    form.StressEditChange(" 5.5 ");
    form.CountControlClick(12);
    form.Shutdown();
  }
  ASSERT_TRUE(fs::exists(File));
  const std::string text = Contents(File);
  EXPECT_EQ(text.find("=\n"), std::string::npos) << text;

  test::TFormFixture second;
  TMainForm& form = *second.Form;
  EXPECT_TRUE(second.State(TControl::SetPortBox).Checked);
  EXPECT_TRUE(second.State(TControl::SetPortEdt).Visible);
  EXPECT_EQ(second.State(TControl::SetPortBox).Top, TMainForm::kPortBoxTopShown);
  EXPECT_EQ(second.State(TControl::SetPortEdt).Text, "ttyS1");
  EXPECT_TRUE(form.Detector->ManualPort);
  EXPECT_EQ(form.Detector->ManualPortPath(), TRSLevel::PortPathFromName("ttyS1"));
  EXPECT_TRUE(second.State(TControl::RadioButton1).Checked);
  EXPECT_FALSE(form.Mode24Selected());
  EXPECT_EQ(second.State(TControl::StressEdit).Text, "5.5");
  EXPECT_DOUBLE_EQ(form.PointTable.Stress(), 5.5);
  EXPECT_EQ(second.State(TControl::CountControl).Text, "12");
  EXPECT_EQ(form.CountPosition(), 12);
  EXPECT_EQ(form.PointTable.EnabledItems(), 12);
  // Restoring is no connect: the window starts idle as ever.
  EXPECT_FALSE(form.ConBtnDown());
  EXPECT_TRUE(second.View.ErrorBoxes.empty());
}

// A records server's password never reaches the settings file, however the URL came.
TEST(FormSettingsFile, aRecordsServersPasswordIsNeverKept) {
  TFormSettings s;
  s.Records = "postgresql://lab:s3cret@db.lab/qv?sslmode=require&password=s3cret";
  const std::string text = FormatFormSettings(s);
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  EXPECT_NE(text.find("records=postgresql://lab@db.lab/qv?sslmode=require\n"), std::string::npos)
      << text;
  // Typed into the file by hand: still not taken.
  EXPECT_EQ(ParseFormSettings("records=postgres://u:s3cret@db/qv\n").Records, "postgres://u@db/qv");
  test::TFormFixture f;
  f.Form->SetRecordsSetting("postgresql://lab:s3cret@db.lab/qv");
  EXPECT_EQ(f.Form->RecordsSetting(), "postgresql://lab@db.lab/qv");
  EXPECT_EQ(f.Form->Settings().Records, "postgresql://lab@db.lab/qv");
  f.Form->SetRecordsSetting("");
}

// The operator and the store come back at the next start; the transmitter's serial, model,
// customer and conditions do not: the next session may have another transmitter on the bench.
TEST_F(RememberedSettings, theOperatorAndTheStoreOutliveTheSessionTheTransmitterDoesNot) {
  const std::string store = (Dir / "lab.db").string();
  {
    test::TFormFixture first;
    TTransmitterDialog d(*first.Form);
    d.Serial = "SN-17";
    d.Model = "QV2-50";
    d.Operator = "Петров";
    d.Temperature = "21,5";
    ASSERT_TRUE(d.OkClick()) << d.Error();
    first.Form->SetRecordsSetting(store);
    first.Form->Shutdown();
  }
  journal::SetConfiguredStore("");
  test::TFormFixture second;
  const TTransmitterEntry& e = second.Form->Entry();
  EXPECT_EQ(e.Operator, "Петров");
  EXPECT_EQ(e.Serial, "");
  EXPECT_EQ(e.Model, "");
  EXPECT_FALSE(e.TemperatureC);
  EXPECT_EQ(second.Form->RecordsSetting(), store);
  EXPECT_EQ(journal::JournalLocation().Path, store);
  second.Form->SetRecordsSetting("");
}

TEST_F(RememberedSettings, missingOrDamagedFileStartsWithTheDefaults) {
  const std::string damaged[] = {"", std::string("\0\0\0\xff\x10", 5) + "fixed_port=2\npoints=99",
                                 std::string(100 * 1024, 'x')};
  for (const std::string& contents : damaged) {
    fs::create_directories(File.parent_path());
    std::ofstream(File, std::ios::binary) << contents;
    test::TFormFixture f;
    EXPECT_FALSE(f.State(TControl::SetPortBox).Checked);
    EXPECT_FALSE(f.Form->Detector->ManualPort);
    EXPECT_TRUE(f.Form->Mode24Selected());
    EXPECT_DOUBLE_EQ(f.Form->PointTable.Stress(), 20.0);
    EXPECT_EQ(f.Form->CountPosition(), TMainForm::kInitialCount);
    f.Form->Shutdown();
    // The close writes a sound file over the damaged one.
    TFormSettings sound;
    sound.PortName = TMainForm::DefaultPortNames().front();
    EXPECT_TRUE(SameSettings(LoadFormSettings(File), sound));
  }
}

}  // namespace
}  // namespace qvcal
