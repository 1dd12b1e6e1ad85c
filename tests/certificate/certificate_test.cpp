// Certificates from records: which records make one, the uncertainty and the decision rule,
// and the files themselves read back by real clients: the PDF's text with pdftotext (poppler)
// and the DCC validated by xmllint against the DCC 3.1.2 schema.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "certificate/certificate_blocks.h"
#include "certificate/certificate_build.h"
#include "certificate/dcc_writer.h"
#include "certificate/font_files.h"
#include "certificate/pdf_writer.h"
#include "certificate/record_fields.h"
#include "tests/certificate/session_fixture.h"

namespace qvcal::certificate::test {
namespace {

// Each instance owns a freshly made folder under the system temporary folder, named from two
// random numbers, and deletes it with all its contents when the test ends.
class TTempDir {
 public:
  TTempDir() {
    std::random_device rd;
    // create_directory returns false when the name already exists, so a clash draws new random
    // numbers rather than sharing another run's folder.
    for (;;) {
      Dir = std::filesystem::temp_directory_path() /
            ("qvcal-cert-" + std::to_string(rd()) + std::to_string(rd()));
      if (std::filesystem::create_directory(Dir)) break;
    }
  }
  ~TTempDir() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
  }
  std::string Path(const std::string& Name) const { return (Dir / Name).string(); }
  // Binary mode stores the bytes unchanged. The temporary stream is closed at the end of the
  // statement, so the file is complete before its path goes to pdftotext or xmllint.
  std::string Write(const std::string& Name, const std::vector<uint8_t>& Bytes) const {
    std::ofstream(Dir / Name, std::ios::binary)
        .write(reinterpret_cast<const char*>(Bytes.data()),
               static_cast<std::streamsize>(Bytes.size()));
    return Path(Name);
  }
  std::string Write(const std::string& Name, const std::string& Text) const {
    // The text overload copies the characters into bytes and writes them through the byte
    // overload.
    return Write(Name, std::vector<uint8_t>(Text.begin(), Text.end()));
  }

 private:
  std::filesystem::path Dir;
};

// The standard output of a shell command (paths here are temporary names without quotes).
std::string Output(const std::string& Command, int* Status = nullptr) {
  std::string out;
  // popen runs the command through the shell and reads only its standard output. Error output is
  // captured only when the command redirects it.
  FILE* p = popen(Command.c_str(), "r");
  // When the command cannot be started, the result is empty and *Status is left untouched, so a
  // caller that set it to -1 still sees -1.
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose gives the wait status of the shell. Zero means the command exited with code 0, which is
  // what the schema test asserts.
  const int status = pclose(p);
  if (Status) *Status = status;
  return out;
}

// The laboratory and authoriser strings here are the ones the PDF test later looks for in the
// extracted text.
TCertificateSettings LabSettings() {
  TCertificateSettings s = SettingsFromJson(TJson::parse(R"({
    "laboratory": {"name": "Bench Lab No. 3", "address": "12 Test Street, Kazan",
                   "accreditation": "RA.RU.000123", "country": "RU"},
    "authoriser": {"name": "A. Sidorova", "role": "head of laboratory"},
    "transmitter_resolution_ma": 0.0005})"));
  return s;
}

// Builds a certificate from the record with the given id. The number and issue time are fixed, so
// text checks can match them literally.
TCertificate Make(const std::vector<TJson>& Records, const std::string& Id,
                  TCertificateSettings Settings = LabSettings()) {
  const TSelection sel = SelectById(Records, Id);
  // A failed selection marks the test as failed without stopping it. The build then runs on a
  // default session, so the remaining checks still report.
  EXPECT_TRUE(sel.Session) << sel.Error;
  TCertificateInput in;
  // The input holds a pointer to the caller's vector, so the vector must stay alive while
  // BuildCertificate runs.
  in.Records = &Records;
  in.Session = sel.Session.value_or(TCalibrationSession{});
  in.Settings = std::move(Settings);
  in.Number = "QVC-2026-000012";
  in.IssueTime = "2026-12-17T08:00:00Z";
  return BuildCertificate(in);
}

struct TPdfText {
  int Pages = 0;
  std::vector<std::string> Page;  // the text of each page
};

// Gets the page count from pdfinfo's "Pages:" line, then extracts each page's text separately. If
// pdfinfo fails or prints no count, Pages stays 0 and no text is read.
TPdfText ReadPdf(const std::string& Path) {
  TPdfText t;
  const std::string info = Output("pdfinfo " + Path + " 2>/dev/null");
  std::smatch m;
  if (std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)"))) t.Pages = std::stoi(m[1]);
  for (int i = 1; i <= t.Pages; ++i) {
    // -layout keeps the table's columns on one line, which the row regexes rely on. -f and -l
    // limit the output to one page. The final "-" sends the text to standard output.
    t.Page.push_back(Output("pdftotext -q -layout -f " + std::to_string(i) + " -l " +
                            std::to_string(i) + " " + Path + " -"));
  }
  return t;
}

// Under simple acceptance, an error passes when its magnitude is within the tolerance, the limit
// itself included (-1.0 passes). Under the guard band, |e| ≤ 1.0 − 0.25 = 0.75 passes, and |e| up
// to 1.0 is a conditional pass (-0.76). Up to 1.0 + 0.25 = 1.25 is a conditional fail (1.2,
// -1.25), and beyond that is a fail (1.26).
TEST(CertificateDecisionRule, theFourOutcomesOfAGuardBandAndSimpleAcceptance) {
  struct TCase {
    TDecisionRule Rule;
    double Error;
    TConformity Expected;
  };
  // Tolerance 1.0, expanded uncertainty 0.25.
  const TCase cases[] = {
      {TDecisionRule::SimpleAcceptance, 0.99, TConformity::Pass},
      {TDecisionRule::SimpleAcceptance, -1.0, TConformity::Pass},
      {TDecisionRule::SimpleAcceptance, 1.01, TConformity::Fail},
      {TDecisionRule::GuardBand, 0.75, TConformity::Pass},
      {TDecisionRule::GuardBand, -0.76, TConformity::ConditionalPass},
      {TDecisionRule::GuardBand, 1.0, TConformity::ConditionalPass},
      {TDecisionRule::GuardBand, 1.2, TConformity::ConditionalFail},
      {TDecisionRule::GuardBand, -1.25, TConformity::ConditionalFail},
      {TDecisionRule::GuardBand, 1.26, TConformity::Fail},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Decide(c.Rule, c.Error, 1.0, 0.25), c.Expected)
        << DecisionRuleKey(c.Rule) << " " << c.Error;
  }
  // Worst returns the most severe outcome: ConditionalFail outranks ConditionalPass and Pass. An
  // empty list yields Pass.
  EXPECT_EQ(Worst({TConformity::Pass, TConformity::ConditionalFail, TConformity::ConditionalPass}),
            TConformity::ConditionalFail);
  EXPECT_EQ(Worst({}), TConformity::Pass);
}

TEST(CertificateUncertainty, eachSourceAsAStandardUncertaintyCombinedAndExpanded) {
  TUncertaintySettings s;
  s.MeterReadingPct = 0.01;  // 1.2 µA at 12 mA
  s.MeterRangePct = 0.001;   // 1 µA of 100 mA
  s.MeterRangeMa = 100;
  s.MeterResolutionMa = 0.001;  // 1 µA digit
  s.ForceRelativePct = 0.02;    // k = 2
  TPointConditions p;
  p.ReadMa = 12;
  p.LoadTf = 25;
  p.SensitivityMaPerTf = 0.32;  // 8 mA above zero at 25 t·f
  p.RepeatabilityMa = 0.0005;
  p.TransmitterStepMa = 0.0002;
  const TUncertaintyBudget b = PointBudget(s, p);
  // The expected order is meter specification, meter resolution, force, repeatability, transmitter
  // step.
  ASSERT_EQ(b.Components.size(), 5u);
  // The meter specification is 0.01 % of 12 mA (0.0012 mA) plus 0.001 % of the 100 mA range (0.001
  // mA), giving 0.0022 mA. It is treated as a rectangular half-width, hence the division by √3.
  EXPECT_NEAR(b.Components[0].StandardMa, 0.0022 / std::sqrt(3.0), 1e-12);
  // Half of the 1 µA digit, 0.0005 mA, as a rectangular half-width.
  EXPECT_NEAR(b.Components[1].StandardMa, 0.0005 / std::sqrt(3.0), 1e-12);
  EXPECT_NEAR(b.Components[2].StandardMa, 8 * 0.0001, 1e-12);  // 0.02 % / 2 of 8 mA
  // Repeatability enters unchanged as a standard uncertainty.
  EXPECT_NEAR(b.Components[3].StandardMa, 0.0005, 1e-12);
  // Half of the 0.0002 mA transmitter step, as a rectangular half-width.
  EXPECT_NEAR(b.Components[4].StandardMa, 0.0001 / std::sqrt(3.0), 1e-12);
  double sum = 0;
  for (const auto& c : b.Components) sum += c.StandardMa * c.StandardMa;
  EXPECT_NEAR(b.CombinedMa, std::sqrt(sum), 1e-12);
  EXPECT_NEAR(b.ExpandedMa, 2 * b.CombinedMa, 1e-12);
  // The settings' transmitter resolution wins over the family's step.
  s.TransmitterResolutionMa = 0.002;
  // A 0.002 mA resolution gives a 0.001 mA half-width over √3, in place of the step's 0.0001.
  EXPECT_NEAR(PointBudget(s, p).Components[4].StandardMa, 0.001 / std::sqrt(3.0), 1e-12);
  // For {1, 2, 3} the mean is 2 and the squared deviations sum to 2. Dividing by n − 1 = 2 gives
  // 1. A single value has no sample deviation, so the result is empty.
  EXPECT_NEAR(*SampleStandardDeviation({1, 2, 3}), 1.0, 1e-12);
  EXPECT_FALSE(SampleStandardDeviation({1}));
}

// Session() gives r1 (as-found verify), r2 (calibrate) and r3 (as-left verify), all for SN-1001.
TEST(CertificateSelection, onlyCalibrationsMakeCertificatesAndRunsPairBySerial) {
  TSessionShape shape;
  std::vector<TJson> all = Session(shape);
  // A restore and an erase of the same transmitter, and another transmitter's session.
  TJson restore = all[1];
  // r4 and r5 copy the calibration record but carry other operations. Selecting them must be
  // refused with an error that mentions history.
  restore["id"] = "r4";
  restore["operation"] = "restore";
  TJson erase = all[1];
  erase["id"] = "r5";
  erase["operation"] = "erase";
  all.push_back(restore);
  all.push_back(erase);
  EXPECT_NE(SelectById(all, "r4").Error.find("history"), std::string::npos);
  EXPECT_NE(SelectById(all, "r5").Error.find("history"), std::string::npos);
  // r1 is a verification run, not a calibration. An unknown id gives a different error.
  EXPECT_NE(SelectById(all, "r1").Error.find("no calibration"), std::string::npos);
  EXPECT_NE(SelectById(all, "nope").Error.find("no record"), std::string::npos);

  const TSelection s = SelectById(all, "r2");
  ASSERT_TRUE(s.Session);
  // AsFound and AsLeft are indexes into the records vector: r1 at 0 and r3 at 2.
  EXPECT_EQ(s.Session->AsFound, 0u);
  EXPECT_EQ(s.Session->AsLeft, 2u);
  // The last calibration of the serial: the restore after it is no calibration.
  const TSelection last = SelectLastOfSerial(all, "SN-1001");
  ASSERT_TRUE(last.Session);
  // Index 1 is r2. The later r4 (restore) and r5 (erase) share the serial but are skipped because
  // they are not calibrations.
  EXPECT_EQ(last.Session->Calibration, 1u);
  EXPECT_NE(SelectLastOfSerial(all, "SN-9").Error.find("no transmitter"), std::string::npos);

  // A table write without runs around it is no calibration; with an as-left run it is.
  shape.Operation = "write";
  std::vector<TJson> writes = Session(shape);
  EXPECT_TRUE(SelectById(writes, "r2").Session);
  // Removing r1 and r3 leaves the write with no run around it, which selection must refuse.
  writes.erase(writes.begin());
  writes.pop_back();
  EXPECT_NE(SelectById(writes, "r2").Error.find("without an as-found or as-left run"),
            std::string::npos);

  // Another serial's runs on the same port are not this transmitter's.
  std::vector<TJson> mixed = Session();
  // Both runs now belong to SN-2002, so the calibration of SN-1001 is selected with neither run
  // attached.
  mixed[0]["serial"] = "SN-2002";
  mixed[2]["serial"] = "SN-2002";
  const TSelection alone = SelectById(mixed, "r2");
  ASSERT_TRUE(alone.Session);
  EXPECT_FALSE(alone.Session->AsFound);
  EXPECT_FALSE(alone.Session->AsLeft);
}

// Eleven rows give 11 up and 10 down readings per cycle, so two cycles give 42 readings per run.
TEST(CertificatePdf, aTwoCycleElevenRowSessionHasTruePagesAndEveryItem) {
  const std::vector<TJson> records = Session();
  const TCertificate cert = Make(records, "r2");
  TTempDir dir;
  const std::string path = dir.Write("c.pdf", CertificatePdf(cert, FindPdfFonts()));
  const TPdfText pdf = ReadPdf(path);
  ASSERT_GT(pdf.Pages, 2) << "42 readings a run, twice, with their budgets";

  std::string all;
  for (int i = 0; i < pdf.Pages; ++i) {
    const std::string& page = pdf.Page[static_cast<size_t>(i)];
    all += page;
    // Every page must carry the certificate number and an "page i of N" footer.
    const std::string pageOf = "page " + std::to_string(i + 1) + " of " + std::to_string(pdf.Pages);
    EXPECT_NE(page.find("QVC-2026-000012"), std::string::npos) << "page " << i + 1;
    EXPECT_NE(page.find(pageOf), std::string::npos) << page;
    // A page that carries rows of a table carries its header too.
    if (std::regex_search(page, std::regex("\\n\\s*[12]\\s+(up|down)\\s+\\d+\\s+\\d+\\.\\d{3}"))) {
      EXPECT_NE(page.find("Direction"), std::string::npos) << page;
      EXPECT_NE(page.find("Load, t·f"), std::string::npos) << page;
    }
    // Matches an uncertainty-budget row label such as "c1 up row 5". Such a page must repeat the
    // budget's column header.
    if (std::regex_search(page, std::regex("c[12] (up|down) row \\d+"))) {
      EXPECT_NE(page.find("Meter spec."), std::string::npos) << page;
    }
  }
  for (const char* item : {"Calibration certificate",
                           "Bench Lab No. 3",
                           "12 Test Street, Kazan",
                           "RA.RU.000123",
                           "ООО «Весы и датчики»",
                           "QV2-50",
                           "SN-1001",
                           "first family",
                           "4..20 mA",
                           "2026-12-16T09:30:00.000000Z",
                           "2026-12-17T08:00:00Z",
                           "QP-07 transmitter calibration, rev. 3",
                           "temperature 21.5 °C, relative humidity 41 %",
                           "FM-50",
                           "F-2026-7",
                           "2027-06-01",
                           "K-2026-0042",
                           "National Force Lab",
                           "Results as found (before adjustment)",
                           "Results as left (after adjustment)",
                           "Table checksum",
                           "0x1A2B",
                           "match",
                           "Input code",
                           "Measurement uncertainty (as left (after adjustment))",
                           "U (k = 2), µA",
                           "Statement of conformity",
                           "ILAC-G8, simple acceptance",
                           "И. Петров",
                           "calibration technician",
                           "A. Sidorova",
                           "head of laboratory",
                           "2026-12-17",
                           "The results relate only to the item calibrated",
                           "End of certificate"}) {
    // The items are searched in the text of all pages joined, so each may sit on any page.
    EXPECT_NE(all.find(item), std::string::npos) << item;
  }
  // As found fails (50 µA is 0.31 % of 16 mA), as left conforms.
  EXPECT_NE(all.find("conforms to the tolerance of ±0.100 % of span: pass"), std::string::npos);
  // An as-found error of 0.05 mA is 0.3125 % of the 16 mA span, above the 0.1 % tolerance.
  EXPECT_NE(all.find("Result of the run: fail"), std::string::npos);
  // Row 5 of the first cycle as left, up: 12.0047 mA, 4.7 µA off, with its U as computed.
  const TResultPoint& p = cert.AsLeft->Points[5];
  ASSERT_EQ(p.Row, 5);
  // U is printed in µA with one decimal. Its dots are escaped so the regex matches them literally.
  const std::string u = Fixed(p.Budget.ExpandedMa * 1000, 1);
  EXPECT_TRUE(std::regex_search(
      all, std::regex(
               "1\\s+up\\s+5\\s+25\\.000\\s+12\\.0000\\s+12\\.0047\\s+\\+4\\.7\\s+\\+0\\.029\\s+" +
               std::regex_replace(u, std::regex("\\."), "\\.") + "\\s+pass")))
      << all;
  EXPECT_GT(p.Budget.ExpandedMa, 0.001);  // the meter, the force and the repeatability count
}

TEST(CertificatePdf, outsideTextIsMadePrintableAndLongTextWrapsInsideThePage) {
  TSessionShape shape;
  // The identity carries an ANSI colour sequence and a bell. The serial is 240 digits long and
  // ends in a byte that is not valid UTF-8.
  shape.Ident = "QV2\x1b[31m\x07";
  shape.Serial = std::string(240, '7') + "\xff";
  const std::vector<TJson> records = Session(shape);
  const TCertificate cert = Make(records, "r2");
  // Control characters are expected to become visible \xNN text.
  EXPECT_EQ(cert.Item.Ident, "QV2\\x1B[31m\\x07");
  TTempDir dir;
  const std::string path = dir.Write("c.pdf", CertificatePdf(cert, FindPdfFonts()));
  const std::string text = Output("pdftotext -q " + path + " -");
  EXPECT_NE(text.find("QV2\\x1B[31m\\x07"), std::string::npos);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_NE(text.find("\xEF\xBF\xBD"), std::string::npos);  // the stray byte, shown
  // Every word lies inside the page's text area (A4 is 595 pt wide, 42 pt margins).
  const std::string boxes = Output("pdftotext -q -bbox " + path + " -");
  const std::regex word("xMax=\"([0-9.]+)\"");
  int words = 0;
  for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word);
       it != std::sregex_iterator(); ++it) {
    ++words;
    // A4 is 595.3 pt wide, so the right edge of the text area is 595.3 − 42 = 553.3 pt. The extra
    // 0.5 pt allows for rounding in the reported boxes.
    EXPECT_LE(std::stod((*it)[1]), 595.3 - 42 + 0.5);
  }
  // Requires that words were actually found, so the bound check above is not passed vacuously.
  EXPECT_GT(words, 100);
}

TEST(CertificateRecords, aFieldOfAnUnexpectedTypeCostsOnlyItself) {
  std::vector<TJson> records = Session();
  // records[1] is r2: its model becomes an array, and its adjustment point 4 becomes a string.
  records[1]["model"] = TJson::array({"QV2-50"});
  records[1]["points"][3] = "broken";
  // records[2] is r3: reading 4 gets a non-numeric value and reading 5 is replaced by a number.
  // The remarks count readings from 1.
  records[2]["verification"]["points"][3]["read_ma"] = "abc";
  records[2]["verification"]["points"][4] = 17;
  records[2]["context"] = 5;
  const TCertificate cert = Make(records, "r2");
  ASSERT_TRUE(cert.AsLeft);
  // Only the two damaged readings are dropped: 42 − 2 = 40. As-found keeps all 42 and the
  // adjustment keeps 11 − 1 = 10 points.
  EXPECT_EQ(cert.AsLeft->Points.size(), 42u - 2);
  EXPECT_EQ(cert.AsFound->Points.size(), 42u);
  EXPECT_EQ(cert.Adjustment.Points.size(), 10u);
  EXPECT_EQ(cert.Item.Serial, "SN-1001");
  // The badly typed model is left empty rather than the record being rejected.
  EXPECT_TRUE(cert.Item.Model.empty());
  std::string remarks;
  for (const auto& r : cert.Remarks) remarks += r + "\n";
  EXPECT_NE(remarks.find("verification r3: reading 4 cannot be read"), std::string::npos)
      << remarks;
  EXPECT_NE(remarks.find("verification r3: reading 5 cannot be read"), std::string::npos);
  EXPECT_NE(remarks.find("unexpected type"), std::string::npos);
  TTempDir dir;
  // A certificate built from partly damaged records still renders to a PDF.
  EXPECT_FALSE(CertificatePdf(cert, FindPdfFonts()).empty());
}

TEST(CertificateRecords, theMeterThatReadARunIsNamedWithItsReadingsAndAmongTheStandards) {
  std::vector<TJson> records = Session();
  // As-found says the transmitter's own output was read. As-left names a meter that is flagged as
  // not registered.
  records[0]["verification"]["reference"] = {{"readings", "transmitter"}};
  records[2]["verification"]["reference"] = {{"readings", "meter"},
                                             {"meter",
                                              {{"role", "current_meter"},
                                               {"maker", "Acme"},
                                               {"model", "DM-1"},
                                               {"serial", "X9"},
                                               {"name", "bench meter"},
                                               {"certificate", "K-1"},
                                               {"due", "2027-01-01"},
                                               {"registered", false}}}};
  const TCertificate cert = Make(records, "r2");
  EXPECT_EQ(cert.AsFound->ReadingSource,
            "the transmitter's own output value (no reference meter recorded)");
  EXPECT_EQ(cert.AsLeft->ReadingSource,
            "reference meter Acme DM-1 X9 (not in the register of reference instruments)");
  // The meter with serial X9 must be listed exactly once among the references. Its role
  // "current_meter" appears as "current meter".
  int meters = 0;
  for (const auto& r : cert.References) {
    if (r.Serial == "X9") {
      ++meters;
      EXPECT_EQ(r.Role, "current meter");
      EXPECT_EQ(r.Certificate, "K-1");
    }
  }
  EXPECT_EQ(meters, 1);
}

TEST(CertificateRecords, standardsTheRecordsDoNotNameComeFromTheRegisterAndSaySo) {
  // As a bench records today: the runs name the meter that read them, nothing else.
  std::vector<TJson> records = Session();
  // Without context there are no instruments, conditions or procedure from the records. Only r3
  // names its meter.
  for (auto& r : records) r.erase("context");
  records[2]["verification"]["reference"] = {
      {"readings", "meter"},
      {"meter", {{"role", "current_meter"}, {"model", "DM-1"}, {"serial", "M-77"}}}};
  TCertificateSettings s = LabSettings();
  std::vector<journal::TInstrument> reg(2);
  reg[0] = {"bench meter", "meter",
            "DM-1",        "M-77",
            "K-1",         "Metrology Centre",
            "2027-01-01",  {{"accuracy_pct_of_reading", 0.01}, {"resolution_ma", 0.001}}};
  reg[1] = {"FM-50", "force machine", "",           "F-12",
            "F-7",   "Force Lab",     "2027-06-01", {{"relative_uncertainty_pct", 0.02}}};
  // The register fills what the records lack. Its specifications become the uncertainty settings
  // checked below.
  UseRegister(reg, s);
  const TCertificate cert = Make(records, "r2", s);
  // The references are the meter M-77, named by r3, and the force machine taken from the register
  // with certificate F-7.
  ASSERT_EQ(cert.References.size(), 2u);
  EXPECT_EQ(cert.References[0].Serial, "M-77");
  EXPECT_EQ(cert.References[1].Role, "force machine");
  EXPECT_EQ(cert.References[1].Certificate, "F-7");
  EXPECT_EQ(cert.UncertaintySettings.MeterReadingPct, 0.01);
  EXPECT_EQ(cert.UncertaintySettings.ForceRelativePct, 0.02);
  std::string remarks;
  for (const auto& r : cert.Remarks) remarks += r + "\n";
  // A remark is expected for the missing force machine. None is expected for the current meter,
  // because r3 names it.
  EXPECT_NE(remarks.find("the records name no force machine"), std::string::npos) << remarks;
  EXPECT_EQ(remarks.find("no current meter"), std::string::npos) << remarks;
}

TEST(CertificateRecords, aGuardBandTurnsReadingsNearTheLimitConditional) {
  TSessionShape shape;
  // As-left errors are the offset + 0.7 µA per cycle, + 1 µA going down. That makes 15.7 µA (cycle
  // 1 up) to 17.4 µA (cycle 2 down), against a 16 µA tolerance.
  shape.AsLeftOffsetMa = 0.0150;  // 15.7..16.7 µA of a 16 µA tolerance
  const std::vector<TJson> records = Session(shape);
  TCertificateSettings guard = LabSettings();
  guard.Rule = TDecisionRule::GuardBand;
  const TCertificate cert = Make(records, "r2", guard);
  ASSERT_TRUE(cert.Conformity);
  // Under the guard band, readings past 16 µA are expected to be at most conditional fails. The
  // worst over all points decides the certificate.
  EXPECT_EQ(*cert.Conformity, TConformity::ConditionalFail);
  bool conditionalPass = false;
  for (const auto& p : cert.AsLeft->Points) {
    conditionalPass |= p.Conformity == TConformity::ConditionalPass;
  }
  EXPECT_TRUE(conditionalPass);
  const TCertificate simple = Make(records, "r2");
  // Under simple acceptance, the same readings above 16 µA fail outright.
  EXPECT_EQ(*simple.Conformity, TConformity::Fail);
  // Without an as-left run there is no statement of conformity at all.
  std::vector<TJson> noLeft = Session();
  // Dropping r3 leaves no as-left run, so Conformity stays empty.
  noLeft.pop_back();
  EXPECT_FALSE(Make(noLeft, "r2").Conformity);
}

TEST(CertificateDcc, theDigitalCertificateValidatesAgainstTheSchema) {
  std::vector<TJson> records = Session();
  // The serial is set on all three records so the runs still pair with the calibration. It holds
  // XML specials and a control byte.
  records[1]["serial"] = "SN<&>\x01";
  records[0]["serial"] = records[2]["serial"] = "SN<&>\x01";
  const TCertificate cert = Make(records, "r2");
  TTempDir dir;
  const std::string xml = CertificateDcc(cert);
  const std::string path = dir.Write("c.xml", xml);
  int status = -1;
  // QVCAL_DCC_SCHEMA is a string literal joined to the command at compile time. --nonet stops
  // network fetches. 2>&1 puts validation messages into the failure output.
  const std::string out =
      Output("xmllint --noout --nonet --schema " QVCAL_DCC_SCHEMA " " + path + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  // The specials become entities and the control byte becomes literal \x01 text.
  EXPECT_NE(xml.find("<dcc:value>SN&lt;&amp;&gt;\\x01</dcc:value>"), std::string::npos);
  EXPECT_NE(xml.find("<si:unitXMLList>\\milli\\ampere</si:unitXMLList>"), std::string::npos);
  EXPECT_NE(xml.find("<si:unitXMLList>\\kilo\\newton</si:unitXMLList>"), std::string::npos);
  // The as-left run passes under the default simple acceptance.
  EXPECT_NE(xml.find("<dcc:conformity>pass</dcc:conformity>"), std::string::npos);
  EXPECT_NE(xml.find("schemaVersion=\"3.1.2\""), std::string::npos);
}

}  // namespace
}  // namespace qvcal::certificate::test
