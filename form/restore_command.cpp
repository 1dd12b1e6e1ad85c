// The window's restore of a recorded table (the journal dialog's two restore buttons): the
// record's table, or the table found before it was written, goes back into the transmitter
// with the window's safeguards of every table write: the image's checksum or CRC checked
// before anything is sent, the transmitter's own table kept first (backup folder and a
// "started" record), the table read back and compared afterwards, the outcome recorded.
#include <chrono>

#include "cal/transmitter.h"
#include "form/main_form.h"
#include "journal/journal_file.h"
#include "qv2/qv2_table.h"
#include "qv2_1/qv2_1_table.h"

namespace qvcal {

namespace {

constexpr const char* kOtherFamily =
    "Запись относится к датчику другого семейства; таблица не записана";
constexpr const char* kNoTable = "В записи нет таблицы для этого датчика; таблица не записана";
constexpr const char* kBadCheck =
    "Контрольная сумма таблицы в записи не сходится; таблица не записана";
constexpr const char* kHoldsOther =
    "Таблица записана, но датчик возвращает другую таблицу; проверьте датчик";
constexpr const char* kStillActive =
    "Таблица восстановлена, но осталась активной (прежде она была не активна): удалите её "
    "кнопкой «Удалить таблицу»";
constexpr const char* kNotRecorded = "Журнал калибровки не записан: ";

uint16_t WordAt(const std::vector<uint8_t>& Image, size_t Offset) {
  return static_cast<uint16_t>(Image[Offset] | Image[Offset + 1] << 8);
}

// The check the image carries is the one its table must have: the first family's checksum in
// entry 4095, the second's CRC in word 31.
bool CheckHolds(int Family, const std::vector<uint8_t>& Image) {
  const size_t n = Image.size();
  return Family == 1 ? qv2::ImageChecksum(Image.data()) == WordAt(Image, n - 2)
                     : qv2_1::ImageCrc(Image.data()) == WordAt(Image, n - 2);
}

}  // namespace

std::string TMainForm::RestoreRecord(const journal::TJson& Record, bool Before) {
  std::string reason;
  const auto restore = [&] {
    const int family = Connected ? Family() : 0;
    std::unique_ptr<cal::TTransmitter> tx = cal::TransmitterOf(Conn.Dev2(), Conn.Dev2_1());
    if (family == 0 || !tx) {
      reason = kOperationFailed;
      return View.ShowErrorBox(reason);
    }
    const auto recorded = Record.find("family");
    if (recorded == Record.end() || !recorded->is_number_integer() || *recorded != family) {
      reason = kOtherFamily;
      return View.ShowErrorBox(reason);
    }
    const journal::TJson& source = Before ? journal::BeforeOfRecord(Record) : Record;
    const std::vector<uint8_t> image = journal::ImageOfRecord(source);
    if (image.size() != tx->ImageSize()) {
      reason = kNoTable;
      return View.ShowErrorBox(reason);
    }
    if (!CheckHolds(family, image)) {
      reason = kBadCheck;
      return View.ShowErrorBox(reason);
    }
    TakeDeviceReport();
    View.SetVisible(TControl::DownloadPanel, true);
    if (!BackupDeviceTable(family)) {
      View.SetVisible(TControl::DownloadPanel, false);
      reason = kBackupFailed;
      return;
    }
    const auto started = std::chrono::steady_clock::now();
    journal::TJournalRecord record = BeginRecord("restore");
    const auto id = Record.find("id");
    record.Source = (id != Record.end() && id->is_string() ? id->get<std::string>() : "") +
                    (Before ? " before" : "");
    record.Image = image;
    record.Check = WordAt(image, image.size() - 2);
    std::string startedId;
    const std::string notStarted = journal::BeginOperation(record, startedId);
    if (!notStarted.empty()) {
      // Nothing changes without a record.
      View.SetVisible(TControl::DownloadPanel, false);
      reason = kNotRecorded + notStarted + "; таблица не записана";
      return View.ShowErrorBox(reason);
    }
    TFailure why = TFailure::None;
    const bool written = tx->WriteImage(
        image, [this](int Value) { ShowProgress(Value); }, &why);
    std::vector<uint8_t> back;
    const bool same = written && tx->ReadTable(back) && back == image;
    if (written) record.Readback = same ? "match" : "mismatch";
    reason = !written ? kCannotWrite : !same ? kHoldsOther : "";
    // A table found inactive (never written, or erased) goes back inactive.
    const auto active = source.find("table_active");
    if (reason.empty() && family == 1 && active != source.end() && active->is_boolean() &&
        !active->get<bool>() && !tx->EraseTable(&why)) {
      reason = kStillActive;
    }
    record.Done = reason.empty();
    record.Message = reason;
    record.DurationS =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string notCompleted = journal::CompleteOperation(startedId, record);
    View.SetVisible(TControl::DownloadPanel, false);
    RefreshTableState();
    TakeDeviceReport();
    if (!reason.empty()) View.ShowErrorBox(reason);
    if (!notCompleted.empty()) View.ShowErrorBox(kNotRecorded + notCompleted);
  };
  if (!Input(restore, true)) return kOperationFailed;
  return reason;
}

}  // namespace qvcal
