#include "certificate/certificate_settings.h"

#include <cstdlib>
#include <fstream>

#include "base/user_folders.h"
#include "base/whole_file.h"
#include "certificate/certificate_blocks.h"
#include "certificate/record_fields.h"

namespace qvcal::certificate {

namespace {

TPerson PersonOf(const TJson& J) {
  TPerson p;
  if (J.is_string()) {
    p.Name = PrintableText(J.get<std::string>());
  } else {
    p.Name = TextField(J, "name");
    p.Role = TextField(J, "role");
  }
  return p;
}

void Figure(const TJson& J, const char* Key, std::optional<double>& Into) {
  if (const auto v = NumberField(J, Key)) Into = v;
}

}  // namespace

TReferenceStandard ReferenceOf(const TJson& I, const std::string& Role) {
  TReferenceStandard r;
  r.Role = TextField(I, "role");
  if (r.Role.empty()) r.Role = Role;
  r.Name = TextField(I, "name");
  r.Serial = TextField(I, "serial");
  r.Certificate = TextField(I, "certificate");
  r.Issuer = TextField(I, "issuer");
  r.Due = TextField(I, "due");
  return r;
}

void AddUncertaintyFigures(const TJson& I, TUncertaintySettings& U) {
  Figure(I, "accuracy_pct_of_reading", U.MeterReadingPct);
  Figure(I, "accuracy_pct_of_range", U.MeterRangePct);
  Figure(I, "range_ma", U.MeterRangeMa);
  Figure(I, "resolution_ma", U.MeterResolutionMa);
  Figure(I, "relative_uncertainty_pct", U.ForceRelativePct);
}

void OverlayFigures(const TUncertaintySettings& From, TUncertaintySettings& Into) {
  for (auto member :
       {&TUncertaintySettings::MeterReadingPct, &TUncertaintySettings::MeterRangePct,
        &TUncertaintySettings::MeterRangeMa, &TUncertaintySettings::MeterResolutionMa,
        &TUncertaintySettings::ForceRelativePct, &TUncertaintySettings::TransmitterResolutionMa}) {
    if (From.*member) Into.*member = From.*member;
  }
}

void UseRegister(const std::vector<journal::TInstrument>& Register, TCertificateSettings& Into) {
  if (Register.empty()) return;
  Into.References.clear();
  Into.Figures.clear();
  const auto transmitter = Into.Uncertainty.TransmitterResolutionMa;
  Into.Uncertainty = {};
  Into.Uncertainty.TransmitterResolutionMa = transmitter;
  for (const journal::TInstrument& i : Register) {
    std::string role = PrintableText(i.Kind);
    if (role == "meter" || role == "current_meter" || role == "reference meter") {
      role = "current meter";
    }
    if (role == "force_machine") role = "force machine";
    TReferenceStandard r;
    r.Role = role;
    r.Name = PrintableText(i.Name);
    r.Serial = PrintableText(i.Serial);
    r.Certificate = PrintableText(i.Certificate);
    r.Issuer = PrintableText(i.Issuer);
    r.Due = PrintableText(i.Due);
    Into.References.push_back(r);
    AddUncertaintyFigures(i.Details, Into.Figures.emplace_back());
    AddUncertaintyFigures(i.Details, Into.Uncertainty);
  }
}

std::string ConditionsText(const TJson& C) {
  if (!C.is_object()) return "";
  std::string text;
  const auto add = [&text](const std::string& Part) { text += (text.empty() ? "" : ", ") + Part; };
  if (const auto t = NumberField(C, "temperature_c")) add("temperature " + Fixed(*t, 1) + " °C");
  if (const auto h = NumberField(C, "humidity_pct"))
    add("relative humidity " + Fixed(*h, 0) + " %");
  for (const auto& [key, value] : C.items()) {
    if (key == "temperature_c" || key == "humidity_pct") continue;
    add(PrintableText(key, 60) + " " +
        PrintableText(value.is_string() ? value.get<std::string>() : value.dump(), 120));
  }
  return text;
}

TCertificateSettings SettingsFromJson(const TJson& File) {
  TCertificateSettings s;
  if (!File.is_object()) return s;
  const TJson& lab = Member(File, "laboratory");
  s.Laboratory = {TextField(lab, "name"), TextField(lab, "address"),
                  TextField(lab, "accreditation"), TextField(lab, "country")};
  s.Authoriser = PersonOf(Member(File, "authoriser"));
  s.DefaultOperator = PersonOf(Member(File, "operator")).Name;
  if (const std::string role = TextField(File, "operator_role"); !role.empty()) {
    s.OperatorRole = role;
  }
  const std::string rule = TextField(File, "decision_rule");
  if (const auto r = DecisionRuleFromKey(rule)) {
    s.Rule = *r;
  } else if (!rule.empty()) {
    s.Problems.push_back("the decision rule \"" + rule +
                         "\" is not known (\"simple\" or \"guard-band\"); simple acceptance "
                         "applied");
  }
  s.Procedure = TextField(File, "procedure");
  for (const auto& [key, role] :
       {std::pair<const char*, const char*>{"force_machine", "force machine"},
        {"current_meter", "current meter"}}) {
    const TJson& i = Member(File, key);
    if (i.is_object()) {
      s.References.push_back(ReferenceOf(i, role));
      s.References.back().Role = role;
      AddUncertaintyFigures(i, s.Figures.emplace_back());
      AddUncertaintyFigures(i, s.Uncertainty);
    } else if (!i.is_null()) {
      s.Problems.push_back(std::string("the register's entry ") + key + " is not an object");
    }
  }
  Figure(File, "transmitter_resolution_ma", s.Uncertainty.TransmitterResolutionMa);
  return s;
}

TJson IssueDetails(const TCertificateSettings& S) {
  return {{"laboratory",
           {{"name", S.Laboratory.Name},
            {"address", S.Laboratory.Address},
            {"accreditation", S.Laboratory.Accreditation},
            {"country", S.Laboratory.Country}}},
          {"authoriser", {{"name", S.Authoriser.Name}, {"role", S.Authoriser.Role}}},
          {"operator_role", S.OperatorRole},
          {"operator", S.DefaultOperator},
          {"decision_rule", DecisionRuleKey(S.Rule)},
          {"procedure", S.Procedure}};
}

void UseIssueDetails(const TJson& Details, TCertificateSettings& Into) {
  const TCertificateSettings recorded = SettingsFromJson(Details);
  Into.Laboratory = recorded.Laboratory;
  Into.Authoriser = recorded.Authoriser;
  Into.OperatorRole = recorded.OperatorRole;
  Into.DefaultOperator = recorded.DefaultOperator;
  Into.Rule = recorded.Rule;
  Into.Procedure = recorded.Procedure;
  for (const std::string& p : recorded.Problems) {
    Into.Problems.push_back("the certificate's recorded details: " + p);
  }
}

std::string InstrumentsPath() {
  if (const char* set = std::getenv("QVCAL_INSTRUMENTS"); set && *set) return set;
  const std::filesystem::path folder = UserSettingsFolder();
  return folder.empty() ? std::string() : (folder / "instruments.json").string();
}

TCertificateSettings ReadCertificateSettings(const std::string& Path) {
  if (Path.empty()) return {};
  std::ifstream file(PathFromUtf8(Path), std::ios::binary);
  if (!file) return {};
  const TJson j = TJson::parse(file, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    TCertificateSettings s;
    s.Problems.push_back("the instruments file " + PrintableText(Path) +
                         " is not a JSON object; nothing is taken from it");
    return s;
  }
  return SettingsFromJson(j);
}

}  // namespace qvcal::certificate
