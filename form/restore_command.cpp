// The window's restore of a recorded table (the journal dialog's two restore buttons): the
// record's table, or the table found before it was written, goes back into the transmitter
// through the calibration core's one write sequence (cal/table_write.h), as qvctl restore
// does: another serial's record only when the operator confirms, the image's check first, the
// transmitter's own table kept, the table read back, the outcome recorded; a table found inactive
// ends inactive.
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
    const auto recorded = Record.find("family");
    if (recorded == Record.end() || !recorded->is_number_integer() || *recorded != family) {
      reason = kOtherFamily;
      return View.ShowErrorBox(reason);
    }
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
    const journal::TJson& source = Before ? journal::BeforeOfRecord(Record) : Record;
    const std::vector<uint8_t> image = journal::ImageOfRecord(source);
    if (image.size() != tx->ImageSize()) {
      reason = kNoTable;
      return View.ShowErrorBox(reason);
    }
    // Said here in the journal's terms; the write sequence checks it again.
    if (!cal::ImageCheckOk(family, image)) {
      reason = kBadCheck;
      return View.ShowErrorBox(reason);
    }
    journal::TJournalRecord record = BeginRecord("restore");
    const auto id = Record.find("id");
    record.Source = (id != Record.end() && id->is_string() ? id->get<std::string>() : "") +
                    (Before ? " before" : "");
    cal::TTableChangeOptions options;
    const auto active = source.find("table_active");
    options.EndInactive =
        family == 1 && active != source.end() && active->is_boolean() && !active->get<bool>();
    // The sequence has shown what went wrong.
    if (!WriteImage(image, record, options)) reason = kCannotWrite;
    RefreshTableState();
  };
  if (!Input(restore, true)) return kOperationFailed;
  return reason;
}

}  // namespace qvcal
