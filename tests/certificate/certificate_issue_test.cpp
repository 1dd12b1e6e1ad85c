// Issuing certificates against a real records store (SQLite in a temporary folder): numbers
// in sequence without a gap whatever fails, re-issues with revisions, and a re-issue printing
// what the first issue recorded of the laboratory's settings, not the settings of today.
#include "certificate/certificate_issue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "tests/certificate/session_fixture.h"

namespace qvcal::certificate::test {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh folder with a random name and a SQLite record store there, filled in
// order with Session()'s records. Tests issue certificates for record "r2" and read back what was
// written.
class CertificateIssue : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // create_directory returns false when the folder already exists, so another random name is
    // drawn until one is new.
    do {
      Dir = fs::temp_directory_path() / ("qvcal-issue-" + std::to_string(rd()));
    } while (!fs::create_directory(Dir));
    Store = journal::TRecordStore::Open((Dir / "records.db").string());
    for (const TJson& r : Session()) Store->Append(r);
  }
  // The store afresh with the session's records as Edit leaves them.
  template <typename TEdit>
  void RecordSession(TEdit Edit) {
    // The store is closed before its files go, and the -wal and -shm side files are removed with
    // it. The reopened database then starts empty, holding only the edited records.
    Store.reset();
    fs::remove(Dir / "records.db");
    fs::remove(Dir / "records.db-wal");
    fs::remove(Dir / "records.db-shm");
    Store = journal::TRecordStore::Open((Dir / "records.db").string());
    // Each record is taken by value, so Edit changes a copy and Session()'s records stay as they
    // are.
    for (TJson r : Session()) {
      Edit(r);
      Store->Append(r);
    }
  }
  // The font variable is cleared in case a test stopped while it was set. The store is closed
  // before its folder is removed.
  void TearDown() override {
    unsetenv("QVCAL_FONT_DIR");
    Store.reset();
    std::error_code ignored;
    fs::remove_all(Dir, ignored);
  }
  std::string Path(const std::string& Name) const { return (Dir / Name).string(); }
  // Reads the whole file as bytes. A file that cannot be opened gives an empty string, so find()
  // then reports npos.
  std::string Read(const std::string& Name) const {
    std::ifstream in(Dir / Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The 30.5 °C in these settings lets the tests check that a certificate prints the calibration's
  // own conditions and never this figure.
  static TCertificateSettings Lab(const std::string& Name, const std::string& Rule) {
    return SettingsFromJson(TJson{{"laboratory", {{"name", Name}}},
                                  {"authoriser", {{"name", "Head of " + Name}}},
                                  {"decision_rule", Rule},
                                  {"temperature_c", 30.5}});
  }
  // Every issue is for record "r2". SettingsNow is passed in the request, and Settings defaults to
  // "Lab A" with the simple rule.
  TIssuedCertificate Issue(const std::vector<TCertificateFile>& Files, bool SettingsNow = false,
                           const TCertificateSettings& Settings = Lab("Lab A", "simple")) {
    return IssueCertificateFiles(*Store, {"r2", "", SettingsNow}, Settings, Files);
  }

  fs::path Dir;
  std::unique_ptr<journal::TRecordStore> Store;
};

// Both failing cases run before the first issue and again before a re-issue. The first success
// must still be QVC-000001, and the re-issue keeps that number at revision 1.
TEST_F(CertificateIssue, anIssueThatFailsTakesNoNumberAndLeavesNoFile) {
  fs::create_directory(Dir / "fonts");
  std::ofstream(Dir / "fonts" / "DejaVuSans.ttf") << "not a font";
  std::ofstream(Dir / "fonts" / "DejaVuSans-Bold.ttf") << "not a font";
  struct TCase {
    const char* What;
    std::vector<TCertificateFile> Files;
    bool BrokenFont;
    const char* Error;
  };
  const TCase cases[] = {
      {"a folder that is not there",
       {{Path("c.html"), TCertificateFormat::Html}, {Path("none/c.xml"), TCertificateFormat::Dcc}},
       false,
       "the folder takes no file"},
      // Rendered inside the register's transaction: the PDF fails after the number was read.
      {"a PDF that cannot be made",
       {{Path("c.html"), TCertificateFormat::Html}, {Path("c.pdf"), TCertificateFormat::Pdf}},
       true,
       "the certificate cannot be made"},
  };
  // One failure per case. The fonts folder holds files that are not fonts, and QVCAL_FONT_DIR
  // points there only for the PDF case and is cleared at once, so later issues use the default
  // fonts.
  const auto failAll = [&](const std::string& Round) {
    for (const TCase& c : cases) {
      if (c.BrokenFont) setenv("QVCAL_FONT_DIR", (Dir / "fonts").c_str(), 1);
      const TIssuedCertificate issued = Issue(c.Files);
      unsetenv("QVCAL_FONT_DIR");
      EXPECT_FALSE(issued.Cert) << Round << ": " << c.What;
      EXPECT_NE(issued.Error.find(c.Error), std::string::npos) << c.What << ": " << issued.Error;
      for (const TCertificateFile& f : c.Files) {
        EXPECT_FALSE(fs::exists(f.Path)) << Round << ": " << c.What << " left " << f.Path;
      }
    }
    // Nor a temporary file.
    for (const auto& e : fs::directory_iterator(Dir)) EXPECT_NE(e.path().extension(), ".tmp");
  };
  failAll("first issue");
  // After all the failures, nothing is recorded for "r2".
  EXPECT_TRUE(Store->Certificates("r2").empty());

  const TIssuedCertificate first = Issue({{Path("c.html"), TCertificateFormat::Html}});
  ASSERT_TRUE(first.Cert) << first.Error;
  EXPECT_EQ(first.Cert->Number, "QVC-000001");
  EXPECT_NE(Read("c.html").find("QVC-000001"), std::string::npos);
  // The file is removed so that the next round's check that a failed issue leaves no c.html does
  // not find this one.
  fs::remove(Dir / "c.html");

  failAll("re-issue");
  const TIssuedCertificate again = Issue({{Path("c.html"), TCertificateFormat::Html}});
  ASSERT_TRUE(again.Cert) << again.Error;
  EXPECT_EQ(again.Cert->Number, "QVC-000001");
  EXPECT_EQ(again.Cert->Revision, 1);
  ASSERT_EQ(Store->Certificates("r2").size(), 2u);
}

// Every re-issue passes Lab B with the guard-band rule, and only SettingsNow differs. The third
// case shows that a re-issue without it takes what the latest issue recorded (revision 2's Lab B),
// not what the first issue recorded.
TEST_F(CertificateIssue, aReissuePrintsWhatTheFirstIssueRecordedUnlessAskedForTheSettingsNow) {
  const std::vector<TCertificateFile> files = {{Path("c.html"), TCertificateFormat::Html},
                                               {Path("c.xml"), TCertificateFormat::Dcc}};
  const TIssuedCertificate first = Issue(files, false, Lab("Lab A", "simple"));
  ASSERT_TRUE(first.Cert) << first.Error;
  struct TCase {
    bool SettingsNow;
    const char* Laboratory;  // printed by this re-issue
    TDecisionRule Rule;
  };
  const TCase cases[] = {
      {false, "Lab A", TDecisionRule::SimpleAcceptance},  // the settings edited since: unseen
      {true, "Lab B", TDecisionRule::GuardBand},          // asked for: taken and recorded
      {false, "Lab B", TDecisionRule::GuardBand},         // what the issue before recorded
  };
  // Each issue after the first must raise the revision by one.
  int revision = 0;
  for (const TCase& c : cases) {
    const TIssuedCertificate issued = Issue(files, c.SettingsNow, Lab("Lab B", "guard-band"));
    ASSERT_TRUE(issued.Cert) << issued.Error;
    EXPECT_EQ(issued.Cert->Revision, ++revision);
    EXPECT_EQ(issued.Cert->Laboratory.Name, c.Laboratory) << "revision " << revision;
    EXPECT_EQ(issued.Cert->Authoriser.Name, std::string("Head of ") + c.Laboratory);
    EXPECT_EQ(issued.Cert->Rule, c.Rule) << "revision " << revision;
    const std::string html = Read("c.html");
    EXPECT_NE(html.find(c.Laboratory), std::string::npos) << "revision " << revision;
    EXPECT_NE(Read("c.xml").find(c.Laboratory), std::string::npos) << "revision " << revision;
    // The conditions are the calibration's own, never the settings' 30.5 °C.
    EXPECT_NE(html.find("temperature 21.5 °C"), std::string::npos);
    // The settings' temperature must not appear anywhere in the page.
    EXPECT_EQ(html.find("30.5 °C"), std::string::npos);
  }
}

// With no instruments in the records, the force machine and its uncertainty come from the register
// in the settings. A re-issue keeps FM-A at 0.02 % unless SettingsNow asks for FM-B at 0.05 %.
TEST_F(CertificateIssue, aStandardTheRecordsDoNotNameIsReissuedAsTheFirstIssueHadIt) {
  // The session recorded no instruments: the force machine comes from the register.
  RecordSession([](TJson& R) { R["context"].erase("instruments"); });
  // Builds Lab A settings whose register holds one force machine with the given name and relative
  // uncertainty.
  const auto withMachine = [](const char* Name, double RelativePct) {
    TCertificateSettings s = Lab("Lab A", "simple");
    UseRegister({{Name, "force machine", "", "F-1", "C-1", "Force Lab", "2027-06-01",
                  TJson{{"relative_uncertainty_pct", RelativePct}}}},
                s);
    return s;
  };
  const std::vector<TCertificateFile> files = {{Path("c.xml"), TCertificateFormat::Dcc}};
  ASSERT_TRUE(Issue(files, false, withMachine("FM-A", 0.02)).Cert);
  const struct {
    bool SettingsNow;
    const char* Machine;
    double RelativePct;
  } cases[] = {{false, "FM-A", 0.02}, {true, "FM-B", 0.05}};
  for (const auto& c : cases) {
    const TIssuedCertificate issued = Issue(files, c.SettingsNow, withMachine("FM-B", 0.05));
    ASSERT_TRUE(issued.Cert) << issued.Error;
    ASSERT_EQ(issued.Cert->References.size(), 1u);
    EXPECT_EQ(issued.Cert->References[0].Name, c.Machine);
    EXPECT_EQ(issued.Cert->UncertaintySettings.ForceRelativePct, c.RelativePct);
    EXPECT_NE(Read("c.xml").find(c.Machine), std::string::npos) << c.Machine;
  }
}

TEST_F(CertificateIssue, aNumberIssuedWithoutRecordedDetailsIsReissuedWithTheSettingsNow) {
  // A number is taken directly with no details recorded. The re-issue then uses the settings
  // passed in (the default Lab A) and becomes revision 1.
  Store->IssueCertificate("r2");  // as versions before the details were recorded did
  const TIssuedCertificate issued = Issue({{Path("c.html"), TCertificateFormat::Html}});
  ASSERT_TRUE(issued.Cert) << issued.Error;
  EXPECT_EQ(issued.Cert->Revision, 1);
  EXPECT_EQ(issued.Cert->Laboratory.Name, "Lab A");
}

TEST_F(CertificateIssue, conditionsTheCalibrationDidNotRecordAreNotRecorded) {
  // The same session, its calibration without conditions in its context.
  RecordSession([](TJson& R) {
    // Only the calibration record "r2" loses its conditions; the other records are appended
    // unchanged.
    if (R["id"] == "r2") R["context"].erase("conditions");
  });
  const TIssuedCertificate issued = Issue({{Path("c.html"), TCertificateFormat::Html}});
  ASSERT_TRUE(issued.Cert) << issued.Error;
  EXPECT_EQ(issued.Cert->Conditions, "");
  // The page says so in the Conditions row rather than leaving the row out.
  EXPECT_NE(Read("c.html").find("<th>Conditions</th><td>not recorded</td>"), std::string::npos);
}

}  // namespace
}  // namespace qvcal::certificate::test
