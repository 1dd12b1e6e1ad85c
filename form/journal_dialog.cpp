/*
 * Turns journal records into the dialog's text and enabled states. Reload reads the entered
 * serial's records into Shown, newest first, with a parallel RecordLines, and builds HistoryLines
 * oldest first with drift notes. Selection indexes Shown; the enable checks, restore and report
 * all act on the selected record. Reload resets selection and status, so a status meant to follow
 * it is set afterwards. Each change ends in Changed, which forwards to OnChanged when it is set.
 */
#include "form/journal_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "certificate/certificate_issue.h"
#include "certificate/certificate_select.h"
#include "form/main_form.h"
#include "journal/history.h"
#include "journal/journal_file.h"
#include "journal/sql_connection.h"

namespace qvcal {

namespace {

using journal::TJson;

// Gives "" for anything but a string member of an object, so missing or mistyped fields read as
// empty instead of throwing.
std::string Text(const TJson& J, const char* Key) {
  if (!J.is_object()) return "";
  const auto it = J.find(Key);
  return it != J.end() && it->is_string() ? it->get<std::string>() : "";
}

const char* OperationName(const std::string& Operation) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"write", "запись таблицы"},        {"load", "загрузка из файла"},
      {"restore", "восстановление"},      {"erase", "удаление таблицы"},
      {"zero set", "установка нуля"},     {"zero reset", "сброс нуля"},
      {"zero correct", "коррекция нуля"}, {"verify", "поверка"},
      {"calibrate", "калибровка"}};
  for (const auto& [name, text] : kNames) {
    if (Operation == name) return text;
  }
  // An unknown operation gives null, and JournalLine then shows its raw name.
  return nullptr;
}

// The family's table a record holds (its own, or its "before"), whole.
bool HoldsTable(const TJson& Record, const TJson& Source) {
  const auto family = Record.find("family");
  if (family == Record.end() || !family->is_number_integer()) return false;
  const size_t size = journal::ImageOfRecord(Source).size();
  // Only a family-1 image of 8192 bytes or a family-2 image of 64 bytes counts as whole; any other
  // family or size, or an absent or non-integer family, gives false.
  return (*family == 1 && size == 8192) || (*family == 2 && size == 64);
}

// ", дрейф с 2026-12-10 09:00: до 0,031 % диапазона" for an as-found run with an as-left
// run before it.
std::string DriftText(const TJson& Drift, const std::vector<TJson>& Records) {
  if (!Drift.is_object()) return "";
  const auto largest = Drift.find("largest_drift_pct");
  if (largest == Drift.end() || !largest->is_number()) return "";
  std::string since = Text(Drift, "against");
  for (const TJson& r : Records) {
    // Replaces the id of the run drifted against with that run's time, when a record with that id
    // is in the journal.
    if (Text(r, "id") == since) since = Text(r, "time");
  }
  // Cuts a time such as "2026-12-10T09:00:00" to "2026-12-10 09:00": the date, then hours and
  // minutes from position 11.
  if (since.size() >= 16) since = since.substr(0, 10) + " " + since.substr(11, 5);
  char value[32];
  std::snprintf(value, sizeof value, "%.3f", largest->get<double>());
  std::string shown = value;
  // Three decimals with a decimal comma: 0.0314 prints "0.031" and shows "0,031".
  for (char& c : shown) {
    if (c == '.') c = ',';
  }
  return "; дрейф с " + since + ": до " + shown + " % диапазона";
}

}  // namespace

std::string JournalLine(const TJson& Record) {
  std::string time = Text(Record, "time");
  if (time.size() >= 19) time = time.substr(0, 10) + " " + time.substr(11, 8);
  const std::string operation = Text(Record, "operation");
  const char* name = OperationName(operation);
  std::string line = time + "  " + (name ? name : operation);
  const std::string outcome = Text(Record, "outcome");
  // Any outcome other than "done" or "started", an absent one included, reads as not done.
  line += outcome == "done"      ? " — выполнено"
          : outcome == "started" ? " — начато, не завершено"
                                 : " — не выполнено";
  if (const TJson* v = Record.contains("verification") && Record["verification"].is_object()
                           ? &Record["verification"]
                           : nullptr) {
    const auto pass = v->find("pass");
    if (pass != v->end() && pass->is_boolean())
      line += pass->get<bool>() ? ", годен" : ", не годен";
    const std::string run = Text(*v, "run");
    if (run == "as-found") line += " (до регулировки)";
    if (run == "as-left") line += " (после регулировки)";
  }
  for (const char* key : {"checksum", "crc"}) {
    const auto it = Record.find(key);
    if (it != Record.end() && it->is_number_unsigned() && *it <= 0xFFFF) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "0x%04X", it->get<unsigned>());
      // The first two letters tell "checksum" from "crc". The value must be unsigned and fit in 16
      // bits, and is printed as four upper-case hex digits: 6699 gives "0x1A2B".
      line += std::string(", ") + (key[0] == 'c' && key[1] == 'h' ? "сумма " : "CRC ") + buf;
    }
  }
  return line;
}

TJournalDialog::TJournalDialog(TMainForm& FormRef) : Form(FormRef) {
  // The calibration certificate, numbered from the records' register, in the format the
  // file's name asks for.
  MakeReport = [](const std::vector<TJson>&, const TJson& Record, const std::string& Path) {
    return certificate::IssueCertificateForRecord(Text(Record, "id"), Path);
  };
  // Runs while OnChanged is still unset, so this first read notifies nobody.
  Reload();
}

void TJournalDialog::Changed() {
  if (OnChanged) OnChanged();
}

void TJournalDialog::Reload() {
  All.clear();
  Shown.clear();
  RecordLines.clear();
  HistoryLines.clear();
  SelectedIndex = -1;
  StatusText.clear();
  StoreEdit = Form.RecordsSetting();
  const std::string serial = Form.Entry().Serial;
  const journal::TJournalLocation where = journal::JournalLocation();
  // The status is chosen in this order: journal off or without a path, then no serial (worded by
  // whether a transmitter is connected), then the records; only the last case reads anything.
  if (where.Off || where.Path.empty()) {
    StatusText = kJournalOff;
  } else if (serial.empty()) {
    StatusText = Form.ConnectedFamily() == 0 ? kNotConnected : kNoSerial;
  } else {
    try {
      All = journal::OpenJournal(where)->Records(serial);
    } catch (const std::exception& e) {
      StatusText = std::string("Журнал калибровки не прочитан: ") + e.what();
    }
    const std::vector<journal::THistoryEntry> history = journal::TransmitterHistory(All);
    // A started record that a later one completes says nothing of its own (the history
    // leaves it out); one that nothing completes says the table may have changed, and keeps
    // the table found before.
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
      // The history is oldest first; walking it backwards gives Shown newest first, with each line
      // pushed at the same index, so a line's index selects its record.
      Shown.push_back(it->Record);
      RecordLines.push_back(JournalLine(it->Record));
    }
    for (const journal::THistoryEntry& e : history) {
      const std::string operation = Text(e.Record, "operation");
      // Only operations that check or change the table enter the history list; zero operations and
      // erases appear only among the records.
      if (operation != "verify" && operation != "calibrate" && operation != "write" &&
          operation != "load" && operation != "restore") {
        continue;
      }
      HistoryLines.push_back(JournalLine(e.Record) + DriftText(e.Drift, All));
    }
    if (Shown.empty() && StatusText.empty()) StatusText = kNoRecords;
  }
  Changed();
}

std::string TJournalDialog::Heading() const {
  const std::string& serial = Form.Entry().Serial;
  return serial.empty() ? "" : std::string("Заводской номер: ") + serial;
}

std::string TJournalDialog::StoreShown() const {
  const journal::TJournalLocation where = journal::JournalLocation();
  if (where.Off) return kJournalOff;
  const std::string path =
      journal::IsPostgresUrl(where.Path) ? journal::UrlWithoutPassword(where.Path) : where.Path;
  // A non-empty QVCAL_DB gets its own label ahead of the path; otherwise an empty window setting
  // marks the path as the default.
  const char* env = std::getenv("QVCAL_DB");
  if (env && *env) return kStoreFromEnvironment + path;
  return Form.RecordsSetting().empty() ? kStoreDefault + path : path;
}

void TJournalDialog::ApplyStoreClick() {
  // Trims spaces and tabs at both ends, so "  /data/r.db\t" becomes "/data/r.db". All-blank text
  // becomes "", the default store, which is taken without a test open.
  const size_t first = StoreEdit.find_first_not_of(" \t");
  const std::string typed =
      first == std::string::npos
          ? ""
          : StoreEdit.substr(first, StoreEdit.find_last_not_of(" \t") - first + 1);
  const bool url = journal::IsPostgresUrl(typed);
  // The password is dropped before the test open, so the store is tested as the saved setting will
  // open it.
  const std::string where = url ? journal::UrlDroppingPassword(typed) : typed;
  if (!where.empty()) {
    // A store that cannot be opened (a folder that cannot be written, a server that does not
    // answer or refuses the account) would stop every table change: it is not taken.
    try {
      journal::OpenJournal(journal::LocationForPath(where));
    } catch (const std::exception& e) {
      // On failure the field shows the text without its password, and the setting stays as it was.
      StoreEdit = where;
      StatusText = std::string("Хранилище записей не открывается: ") + e.what();
      return Changed();
    }
  }
  Form.SetRecordsSetting(where);
  Reload();
  // Set after Reload, which clears the status; the password note appears only when dropping the
  // password changed the URL.
  StatusText =
      url && where != typed ? std::string(kStoreChanged) + ". " + kPasswordLeftOut : kStoreChanged;
  Changed();
}

void TJournalDialog::Select(int Index) {
  // Any index outside Shown, -1 included, clears the selection, which keeps SelectedRecord within
  // Shown.
  SelectedIndex = Index >= 0 && Index < static_cast<int>(Shown.size()) ? Index : -1;
  StatusText.clear();
  Changed();
}

const TJson* TJournalDialog::SelectedRecord() const {
  return SelectedIndex >= 0 ? &Shown[static_cast<size_t>(SelectedIndex)] : nullptr;
}

bool TJournalDialog::RestoreEnabled() const {
  const TJson* r = SelectedRecord();
  // Needs a connected transmitter, a completed record, and a whole table of the record's family in
  // the record itself.
  return r && Form.ConnectedFamily() != 0 && Text(*r, "outcome") == "done" && HoldsTable(*r, *r);
}

bool TJournalDialog::RestoreBeforeEnabled() const {
  const TJson* r = SelectedRecord();
  // The record's own family judges its "before" table, and the outcome is not required here.
  return r && Form.ConnectedFamily() != 0 && HoldsTable(*r, journal::BeforeOfRecord(*r));
}

bool TJournalDialog::ReportEnabled() const {
  const TJson* r = SelectedRecord();
  if (!MakeReport || !r) return false;
  // A calibration (calibrate, or a table write with its verification runs); restores, loads
  // and erases are history, not certificates.
  for (size_t i = 0; i < All.size(); ++i) {
    // Finds the selected record in All by its id (the first match) and asks whether a certificate
    // can be issued at that position.
    if (Text(All[i], "id") == Text(*r, "id")) return certificate::WhyNoCertificate(All, i).empty();
  }
  return false;
}

void TJournalDialog::RestoreClick() {
  if (RestoreEnabled()) Restore(false);
}

void TJournalDialog::RestoreBeforeClick() {
  if (RestoreBeforeEnabled()) Restore(true);
}

void TJournalDialog::Restore(bool Before) {
  // Copied, because Reload below clears Shown, which the pointer points into.
  const TJson record = *SelectedRecord();
  const std::string question =
      std::string(Before ? "Записать в датчик таблицу, которая была в нём до записи "
                         : "Записать в датчик таблицу из записи ") +
      Text(record, "time").substr(0, 19) + "?";
  if (!Form.FormView().AskYesNo(TMainForm::kConfirmTitle, question)) return;
  const std::string reason = Form.RestoreRecord(record, Before);
  Reload();
  StatusText = reason.empty() ? kRestored : reason;
  Changed();
}

void TJournalDialog::ReportClick() {
  if (!ReportEnabled()) return;
  const TJson record = *SelectedRecord();
  // With no path, whether cancelled or because no asker is set, nothing changes.
  const std::string path = AskReportPath ? AskReportPath() : "";
  if (path.empty()) return;
  const std::string error = MakeReport(All, record, path);
  StatusText = error.empty() ? "Отчёт записан: " + path : "Отчёт не записан: " + error;
  Changed();
}

}  // namespace qvcal
