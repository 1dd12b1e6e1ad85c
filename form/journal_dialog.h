// The window's journal dialog, without a toolkit: the records of the transmitter on the bench
// (by the serial entered for it), newest first, and its history (each calibration and
// verification, an as-found run against the as-left run before it: the drift); a record's
// table, or the table found before it was written, put back into the transmitter
// (TMainForm::RestoreRecord, after the operator confirms); the report of a calibration made
// into a file; and where the records are kept (the window's setting). The Qt and the Win32
// dialog draw this model and forward the operator's input; every rule and text is here. Every
// call on the window's thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "journal/journal_record.h"

namespace qvcal {

class TMainForm;

class TJournalDialog {
 public:
  static constexpr const char* kTitle = "Журнал датчика";
  static constexpr const char* kRestore = "Восстановить таблицу";
  static constexpr const char* kRestoreBefore = "Восстановить прежнюю";
  static constexpr const char* kReport = "Отчёт о калибровке";
  static constexpr const char* kClose = "Закрыть";
  static constexpr const char* kNotConnected = "Датчик не подключён";
  static constexpr const char* kNoRecords = "Записей об этом датчике нет";
  static constexpr const char* kNoSerial = "Заводской номер датчика не указан (кнопка «Датчик...»)";
  static constexpr const char* kHistoryLabel = "История датчика:";
  static constexpr const char* kStoreLabel = "Хранилище записей:";
  static constexpr const char* kStoreApply = "Изменить";
  // What the store field stands for when empty.
  static constexpr const char* kStoreDefault = "по умолчанию: ";
  static constexpr const char* kStoreFromEnvironment =
      "Задано переменной QVCAL_DB; настройка окна действует без неё: ";
  static constexpr const char* kStoreChanged = "Хранилище записей изменено";
  static constexpr const char* kPasswordLeftOut =
      "Пароль не сохраняется: PostgreSQL берёт его из файла паролей (PGPASSFILE, ~/.pgpass) "
      "или из PGPASSWORD";
  static constexpr const char* kJournalOff = "Журнал калибровки отключён";
  static constexpr const char* kRestored = "Таблица восстановлена";
  static constexpr const char* kNoReportMaker = "Отчёт в этой сборке не создаётся";

  explicit TJournalDialog(TMainForm& Form);

  std::function<void()> OnChanged;
  // Makes the report of the calibration record Record (one of All) into the file Path; "" when
  // written, else why not. Set by the program; unset: no report.
  std::function<std::string(const std::vector<journal::TJson>& All, const journal::TJson& Record,
                            const std::string& Path)>
      MakeReport;
  // Asks where the report goes (the view's save dialog); "" when cancelled.
  std::function<std::string()> AskReportPath;

  // Reads the journal again: this transmitter's records, newest first, none selected.
  void Reload();
  // The store field as the operator typed it: a database file, a postgresql:// URL, or empty
  // for the default. Applying opens it first: a store that cannot be opened is not taken.
  std::string StoreEdit;
  void ApplyStoreClick();
  // The store the records go to now, as it may be shown (a URL without its password).
  std::string StoreShown() const;
  void Select(int Index);  // -1: none
  void RestoreClick();
  void RestoreBeforeClick();
  void ReportClick();

  // Whose records these are: "Заводской номер: SN-17" ("" before a serial is entered).
  std::string Heading() const;
  // What the view shows: one line per record, newest first.
  const std::vector<std::string>& Lines() const { return RecordLines; }
  // The history, oldest first: one line per calibration, verification or table change.
  const std::vector<std::string>& History() const { return HistoryLines; }
  int Selected() const { return SelectedIndex; }
  bool RestoreEnabled() const;
  bool RestoreBeforeEnabled() const;
  bool ReportEnabled() const;
  const std::string& Status() const { return StatusText; }
  // The records shown, in the order of Lines().
  const std::vector<journal::TJson>& Records() const { return Shown; }

 private:
  void Changed();
  void Restore(bool Before);
  const journal::TJson* SelectedRecord() const;

  TMainForm& Form;
  std::vector<journal::TJson> All;    // the whole journal, in file order
  std::vector<journal::TJson> Shown;  // this transmitter's, newest first
  std::vector<std::string> RecordLines;
  std::vector<std::string> HistoryLines;
  int SelectedIndex = -1;
  std::string StatusText;
};

// The line that the dialog shows for a record: "2026-12-17 10:15:30  запись таблицы —
// выполнено, CRC 0x1A2B".
std::string JournalLine(const journal::TJson& Record);

}  // namespace qvcal
