/*
 * Builds certificate settings from the instruments file, the instrument register and recorded
 * issue details, and turns settings back into the details an issue records. IssueDetails writes
 * the keys that SettingsFromJson reads, so UseIssueDetails reads a recorded issue back through it
 * and handles the references array on its own. Uncertainty figures are kept twice: per standard in
 * Figures, index-aligned with References, and merged into Uncertainty, where a later instrument's
 * figure overwrites an earlier one's. Problems collect sentences for the remarks instead of
 * failing the read.
 */
#include "certificate/certificate_settings.h"

#include <cstdlib>
#include <fstream>

#include "base/user_folders.h"
#include "base/whole_file.h"
#include "certificate/certificate_blocks.h"
#include "certificate/record_fields.h"

namespace qvcal::certificate {

namespace {

// A bare string is a name without a role, an object gives both name and role, and anything else
// gives an empty person.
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
  // Into is left untouched when the key is absent or not a number, which lets several instruments'
  // figures merge into one set.
  if (const auto v = NumberField(J, Key)) Into = v;
}

// An instrument's uncertainty figures by their keys in the instruments file and the register.
struct TFigureKey {
  const char* Key;
  // A member pointer lets one table drive reading, merging and writing; TransmitterResolutionMa is
  // left out because it is a laboratory setting, not an instrument's figure.
  std::optional<double> TUncertaintySettings::*Member;
};
constexpr TFigureKey kFigureKeys[] = {
    {"accuracy_pct_of_reading", &TUncertaintySettings::MeterReadingPct},
    {"accuracy_pct_of_range", &TUncertaintySettings::MeterRangePct},
    {"range_ma", &TUncertaintySettings::MeterRangeMa},
    {"resolution_ma", &TUncertaintySettings::MeterResolutionMa},
    {"relative_uncertainty_pct", &TUncertaintySettings::ForceRelativePct},
};

}  // namespace

TReferenceStandard ReferenceOf(const TJson& I, const std::string& Role) {
  TReferenceStandard r;
  r.Role = TextField(I, "role");
  // A role in the object wins; the caller's role is only a fallback.
  if (r.Role.empty()) r.Role = Role;
  r.Name = TextField(I, "name");
  r.Serial = TextField(I, "serial");
  r.Certificate = TextField(I, "certificate");
  r.Issuer = TextField(I, "issuer");
  r.Due = TextField(I, "due");
  return r;
}

void AddUncertaintyFigures(const TJson& I, TUncertaintySettings& U) {
  for (const TFigureKey& f : kFigureKeys) Figure(I, f.Key, U.*f.Member);
}

// Only figures present in From overwrite; absent ones leave Into's value, and this list also
// includes TransmitterResolutionMa.
void OverlayFigures(const TUncertaintySettings& From, TUncertaintySettings& Into) {
  for (auto member :
       {&TUncertaintySettings::MeterReadingPct, &TUncertaintySettings::MeterRangePct,
        &TUncertaintySettings::MeterRangeMa, &TUncertaintySettings::MeterResolutionMa,
        &TUncertaintySettings::ForceRelativePct, &TUncertaintySettings::TransmitterResolutionMa}) {
    if (From.*member) Into.*member = From.*member;
  }
}

void UseRegister(const std::vector<journal::TInstrument>& Register, TCertificateSettings& Into) {
  // An empty register leaves the file's standards and figures in place.
  if (Register.empty()) return;
  Into.References.clear();
  Into.Figures.clear();
  // The transmitter resolution survives the reset because no register entry supplies it.
  const auto transmitter = Into.Uncertainty.TransmitterResolutionMa;
  Into.Uncertainty = {};
  Into.Uncertainty.TransmitterResolutionMa = transmitter;
  for (const journal::TInstrument& i : Register) {
    std::string role = PrintableText(i.Kind);
    // Several kind spellings fold into "current meter"; any other kind is printed as given.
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
    // emplace_back adds exactly one Figures entry per standard, keeping Figures aligned with
    // References by index.
    AddUncertaintyFigures(i.Details, Into.Figures.emplace_back());
    AddUncertaintyFigures(i.Details, Into.Uncertainty);
  }
}

std::string ConditionsText(const TJson& C) {
  if (!C.is_object()) return "";
  std::string text;
  const auto add = [&text](const std::string& Part) { text += (text.empty() ? "" : ", ") + Part; };
  // Temperature and humidity come first with fixed decimals; every other key follows, and a
  // non-string value is shown as JSON text.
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
  // A file that is not an object gives the defaults without any problem noted.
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
  // An unknown rule keeps the default Rule and notes a problem; an empty rule is silent.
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
      // The role is forced to this slot's own name even when the object names another, which
      // ReferenceOf would have preferred.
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

namespace {

// The reference standards of the settings with their figures, each as an instrument's object.
TJson ReferencesJson(const TCertificateSettings& S) {
  TJson out = TJson::array();
  for (size_t k = 0; k < S.References.size(); ++k) {
    const TReferenceStandard& r = S.References[k];
    TJson i = {{"role", r.Role},     {"name", r.Name},
               {"serial", r.Serial}, {"certificate", r.Certificate},
               {"issuer", r.Issuer}, {"due", r.Due}};
    // A standard with no Figures entry at its index is written with its identity only.
    if (k < S.Figures.size()) {
      for (const TFigureKey& f : kFigureKeys) {
        if (const auto& v = S.Figures[k].*f.Member) i[f.Key] = *v;
      }
    }
    out.push_back(std::move(i));
  }
  return out;
}

}  // namespace

TJson IssueDetails(const TCertificateSettings& S) {
  TJson details = {{"laboratory",
                    {{"name", S.Laboratory.Name},
                     {"address", S.Laboratory.Address},
                     {"accreditation", S.Laboratory.Accreditation},
                     {"country", S.Laboratory.Country}}},
                   {"authoriser", {{"name", S.Authoriser.Name}, {"role", S.Authoriser.Role}}},
                   {"operator_role", S.OperatorRole},
                   {"operator", S.DefaultOperator},
                   {"decision_rule", DecisionRuleKey(S.Rule)},
                   {"procedure", S.Procedure},
                   {"references", ReferencesJson(S)}};
  // The transmitter resolution is written only when set, so reading the details back leaves it
  // unset rather than zero.
  if (S.Uncertainty.TransmitterResolutionMa) {
    details["transmitter_resolution_ma"] = *S.Uncertainty.TransmitterResolutionMa;
  }
  return details;
}

void UseIssueDetails(const TJson& Details, TCertificateSettings& Into) {
  const TCertificateSettings recorded = SettingsFromJson(Details);
  // These are taken as recorded, and an empty recorded field replaces a set one.
  Into.Laboratory = recorded.Laboratory;
  Into.Authoriser = recorded.Authoriser;
  Into.OperatorRole = recorded.OperatorRole;
  Into.DefaultOperator = recorded.DefaultOperator;
  Into.Rule = recorded.Rule;
  Into.Procedure = recorded.Procedure;
  // The standards that stood in for those the records do not name, as they were registered at
  // the first issue (an issue of an earlier version recorded none: the register's now).
  const TJson& references = Member(Details, "references");
  // Only an array replaces the standards; recorded details without one keep those already in Into,
  // such as the register's.
  if (references.is_array()) {
    Into.References.clear();
    Into.Figures.clear();
    Into.Uncertainty = {};
    for (const TJson& i : references) {
      if (!i.is_object()) continue;
      Into.References.push_back(ReferenceOf(i, ""));
      AddUncertaintyFigures(i, Into.Figures.emplace_back());
      AddUncertaintyFigures(i, Into.Uncertainty);
    }
    // The recorded transmitter resolution replaces the current one even when it is unset.
    Into.Uncertainty.TransmitterResolutionMa = recorded.Uncertainty.TransmitterResolutionMa;
  }
  for (const std::string& p : recorded.Problems) {
    Into.Problems.push_back("the certificate's recorded details: " + p);
  }
}

std::string InstrumentsPath() {
  // A non-empty QVCAL_INSTRUMENTS overrides the user settings folder; with no folder the result is
  // "", which ReadCertificateSettings treats as no file.
  if (const char* set = std::getenv("QVCAL_INSTRUMENTS"); set && *set) return set;
  const std::filesystem::path folder = UserSettingsFolder();
  return folder.empty() ? std::string() : (folder / "instruments.json").string();
}

TCertificateSettings ReadCertificateSettings(const std::string& Path) {
  // A missing or unopenable file silently gives the defaults; only content that fails to parse, or
  // is not an object, is noted as a problem.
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
