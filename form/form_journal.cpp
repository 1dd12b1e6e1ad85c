// The window's records in the calibration journal.
#include <utility>

#include "cal/run_context.h"
#include "form/main_form.h"
#include "journal/journal_file.h"
#include "qv2/qv2_table.h"
#include "qv2_1/qv2_1_dev.h"
#include "qv2_1/qv2_1_table.h"

namespace qvcal {

namespace {

// The check that the image carries: the first family's entry 4095, the second's word 31.
uint16_t CheckOfImage(const std::vector<uint8_t>& Image) {
  const size_t n = Image.size();
  // The last two bytes, low byte first: an image ending in 34 12 gives 0x1234; an image of fewer
  // than two bytes gives 0.
  return n < 2 ? 0 : static_cast<uint16_t>(Image[n - 2] | Image[n - 1] << 8);
}

}  // namespace

// Fills what every journal record shares from the connection, the transmitter entry and the point
// table; Done, Message, Check and DurationS are left to AppendRecord or RecordVerification.
journal::TJournalRecord TMainForm::BeginRecord(const char* Operation) {
  journal::TJournalRecord record;
  record.Operation = Operation;
  record.Program = "qvcal";
  record.Port = Conn.PortInfo.Path();
  record.Family = Family();
  // Any family but 1, including no device at all, is recorded under the second family's
  // calibration mode.
  if (record.Family == 1) {
    record.Ident = Ident;
    record.Mode24 = Mode24IsSelected;
  } else {
    // The second family is connected only in its calibration mode.
    record.Mode = qv2_1::ModeName(qv2_1::kModeCalibration);
  }
  record.Identity = {EntryNow.Serial, EntryNow.Model, EntryNow.Customer, EntryNow.Operator};
  // The bench conditions as the certificate reads them; what was not measured is left out.
  const journal::TJson conditions =
      cal::ConditionsJson(cal::TConditions{EntryNow.TemperatureC, EntryNow.HumidityPct});
  if (!conditions.is_null()) record.Context = journal::TJson{{"conditions", conditions}};
  const int last = PointTable.EnabledItems();
  // EnabledItems serves as the last index, inclusive: a value of 4 gives five rows; a row not both
  // enabled and checked keeps its load and current but records 0 as its value.
  for (int j = 0; j <= last; ++j) {
    TPointItem item;
    PointTable.GetItem(j, item);
    const bool ticked = item.Enabled && item.Checked;
    record.Rows.push_back({item.Load, item.Current, ticked ? item.HwValue : 0, ticked});
  }
  return record;
}

void TMainForm::AppendRecord(journal::TJournalRecord& Record, const std::string& Reason,
                             std::chrono::steady_clock::time_point Started) {
  Record.Done = Reason.empty();
  Record.Message = Reason;
  if (!Record.Image.empty()) Record.Check = CheckOfImage(Record.Image);
  Record.DurationS =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
  const std::string error = journal::AppendRecord(Record);
  // Only the first failure shows a box; later failures are dropped silently, and a success does
  // not re-arm the warning.
  if (error.empty() || JournalWarned) return;
  JournalWarned = true;
  View.ShowErrorBox("Журнал калибровки не записан: " + error);
}

std::string TMainForm::TransmitterName() const {
  if (Family() == 1) return Ident;
  return qv2_1::ModeName(qv2_1::kModeCalibration);
}

std::string TMainForm::RecordVerification(const journal::TJson& Figures,
                                          const journal::TJson& Context) {
  journal::TJournalRecord record = BeginRecord("verify");
  record.Verification = Figures;
  if (Context.is_object()) {
    if (!record.Context.is_object()) record.Context = journal::TJson::object();
    record.Context.update(Context);
  }
  // Unlike AppendRecord, the error text goes back to the caller and no box is shown; a
  // verification record is always marked done.
  record.Done = true;
  return journal::AppendRecord(record);
}

}  // namespace qvcal
