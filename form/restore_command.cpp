// The window's restore of a recorded table (the journal dialog's two restore buttons): the
// record's table, or the table found before it was written, goes back into the transmitter
// through the calibration core's one write sequence (cal/table_write.h), as qvctl restore
// does: the record checked first by the core's rule (cal/restore_source.h), another serial's
// record only when the operator confirms, the transmitter's own table kept, the table read back,
// the outcome recorded; a table found inactive ends inactive.
#include "cal/restore_source.h"
#include "cal/table_write.h"
#include "cal/transmitter.h"
#include "form/main_form.h"
#include "journal/journal_file.h"

namespace qvcal {

namespace {

constexpr const char* kOtherFamily =
    "Запись относится к датчику другого семейства; таблица не записана";
constexpr const char* kNoTable = "В записи нет таблицы для этого датчика; таблица не записана";
constexpr const char* kOtherSerial = "Запись другого датчика; таблица не записана";
constexpr const char* kBadCheck =
    "Контрольная сумма таблицы в записи не сходится; таблица не записана";
constexpr const char* kPointsDisagree =
    "Точки, указанные в записи, не совпадают с её таблицей; таблица не записана";

}  // namespace

std::string TMainForm::RestoreRecord(const journal::TJson& Record, bool Before) {
  std::string reason;
  const auto restore = [&] {
    const int family = Connected ? Family() : 0;
    const auto tx = Transmitter();
    if (family == 0 || !tx) {
      reason = kOperationFailed;
      return View.ShowErrorBox(reason);
    }
    const cal::TRestoreSource source =
        cal::RestoreSourceOf(Record, Before, family, tx->ImageSize());
    switch (source.Problem) {
      case cal::TRestoreProblem::None:
        break;
      case cal::TRestoreProblem::OtherFamily:
        reason = kOtherFamily;
        break;
      case cal::TRestoreProblem::NoTable:
        reason = kNoTable;
        break;
      case cal::TRestoreProblem::BadCheck:
        reason = kBadCheck;
        break;
      case cal::TRestoreProblem::PointsDisagree:
        reason = kPointsDisagree;
        break;
    }
    if (!reason.empty()) return View.ShowErrorBox(reason);
    // Another transmitter's table goes in only when the operator says so, naming both.
    if (!EnsureSerial()) {
      reason = TTransmitterDialog::kNeedSerial;
      return;
    }
    const std::string serial = journal::TextField(Record, "serial");
    if (!serial.empty() && serial != EntryNow.Serial &&
        !View.AskYesNo(kConfirmTitle, "Запись относится к датчику с заводским номером " + serial +
                                          ", а подключён датчик " + EntryNow.Serial +
                                          ". Записать в него таблицу другого датчика?")) {
      reason = kOtherSerial;
      return;
    }
    journal::TJournalRecord record = BeginRecord("restore");
    const auto id = Record.find("id");
    record.Source = (id != Record.end() && id->is_string() ? id->get<std::string>() : "") +
                    (Before ? " before" : "");
    record.Points = source.Points;
    cal::TTableChangeOptions options;
    options.EndInactive = source.EndInactive;
    // The sequence has shown what went wrong.
    if (!WriteImage(source.Image, record, options)) reason = kCannotWrite;
    RefreshTableState();
  };
  if (!Input(restore, true)) return kOperationFailed;
  return reason;
}

}  // namespace qvcal
