// The table command buttons: download a table built from the marked rows, set, reset or
// correct the zero, erase the table, save it to and load it from a ".trr" file.
//
// Every rule is the calibration core's (cal/): the rows make a table as qvctl's write makes
// it (cal/table_build.h), and every change of the transmitter's table goes through its one
// write sequence (cal/table_write.h): the table found before kept in the backup folder and a
// started journal record before anything is sent, the table read back after it is written,
// and the operator told plainly what the transmitter holds when it is not the table sent.
// A file is refused as qvctl refuses it: of another kind, not exactly its kind's size, or
// with a checksum or CRC that does not match.
//
// A download that fails keeps the rows with their marks and captured codes, so that the
// operator can correct a value and press again without applying every load anew; after a
// successful one the rows start afresh. An erase and the replacing of an existing file ask
// first.
#include <exception>
#include <filesystem>
#include <utility>

#include "cal/cal_error.h"
#include "cal/table_build.h"
#include "cal/table_write.h"
#include "cal/transmitter.h"
#include "cal/trr_file.h"
#include "form/main_form.h"
#include "journal/journal_record.h"
#include "qv2/qv2_dev.h"
#include "qv2_1/qv2_1_dev.h"

namespace qvcal {

namespace {

bool Marked(const TPointItem& Item) {
  return Item.Enabled && Item.Checked;
}

}  // namespace

void TMainForm::DownloadClick() {
  Input([this] { Download(); }, true);
}
void TMainForm::SetNullClick() {
  Input([this] { SetNull(); }, true);
}
void TMainForm::SaveBtnClick() {
  Input([this] { SaveTable(); }, true);
}
void TMainForm::LoadBtnClick() {
  Input([this] { LoadTable(); }, true);
}

std::vector<cal::TRow> TMainForm::TableRows() const {
  std::vector<cal::TRow> rows;
  const int last = PointTable.EnabledItems();
  for (int j = 0; j <= last; ++j) {
    TPointItem item;
    PointTable.GetItem(j, item);
    cal::TRow row;
    row.LoadTf = item.Load;
    row.CurrentMa = item.Current;
    if (Marked(item)) row.InputCode = item.HwValue;
    rows.push_back(row);
  }
  return rows;
}

std::unique_ptr<cal::TTransmitter> TMainForm::Transmitter() {
  switch (Family()) {
    case 1:
      return cal::TransmitterOf(Conn.Dev2(), nullptr);
    case 2:
      return cal::TransmitterOf(nullptr, Conn.Dev2_1());
    default:
      return nullptr;
  }
}

void TMainForm::ShowOutcome(const cal::TTableChangeOutcome& Outcome, const char* SendFailed) {
  // The completing record could not be written although the change went through.
  if (!Outcome.RecordError.empty() && !JournalWarned) {
    JournalWarned = true;
    View.ShowErrorBox("Журнал калибровки не записан: " + Outcome.RecordError);
  }
  if (Outcome.Done) return;
  std::string text;
  switch (Outcome.FailedAt) {
    case cal::TTableStep::Check:
      text = kFileRefused;
      break;
    case cal::TTableStep::Before:
    case cal::TTableStep::Backup:
      text = kBackupFailed;
      break;
    case cal::TTableStep::Journal:
      text = std::string(kJournalFailed) + Outcome.Message;
      break;
    case cal::TTableStep::Finish:
      text = kStillActive;
      break;
    case cal::TTableStep::Send:
    case cal::TTableStep::Readback:
    case cal::TTableStep::None: {
      text = Outcome.FailedAt == cal::TTableStep::Readback ? kReadBackDiffers : SendFailed;
      switch (Outcome.Held) {
        case cal::THeldTable::Before:
          text += std::string("\n") + kHoldsBefore;
          break;
        case cal::THeldTable::Sent:
          text += std::string("\n") + kHoldsSame;
          break;
        case cal::THeldTable::Other:
        case cal::THeldTable::Unread:
          text += std::string("\n") +
                  (Outcome.Held == cal::THeldTable::Other ? kHoldsOther : kHoldsUnknown);
          if (!Outcome.BackupFile.empty())
            text += std::string("\n") + kBeforeKeptIn + Outcome.BackupFile;
          break;
      }
      break;
    }
  }
  View.ShowErrorBox(text);
}

bool TMainForm::WriteImage(const std::vector<uint8_t>& Image, journal::TJournalRecord& Record,
                           const cal::TTableChangeOptions& Options) {
  const auto tx = Transmitter();
  if (!tx) return false;
  // The poll job stays held back until the operator has read the outcome and the window shows
  // the new table: the write sequence's own pause nests inside this one.
  tx->Pause();
  struct TResumeAtEnd {
    cal::TTransmitter& Tx;
    ~TResumeAtEnd() { Tx.Resume(); }
  } resume{*tx};
  View.SetVisible(TControl::DownloadPanel, true);
  cal::TTableChangeOutcome outcome;
  try {
    outcome = cal::WriteTableImage(*tx, Image, Options, Record,
                                   [this](int Value) { ShowProgress(Value); });
    ShowOutcome(outcome, kCannotWrite);
    if (outcome.Done) Sink.SendMessage(WM_CONNECTED, 0, 0);
  } catch (...) {
    // The panel goes however the write ends; the failure itself is reported by Input.
    View.SetVisible(TControl::DownloadPanel, false);
    throw;
  }
  View.SetVisible(TControl::DownloadPanel, false);
  return outcome.Done;
}

void TMainForm::RefreshTableState() {
  switch (Family()) {
    case 1: {
      qv2::QV2Dev* dev = Conn.Dev2();
      View.SetPanelText(3, dev && dev->IsTableActive() ? kTableActive : kTableInactive);
      break;
    }
    case 2:
      View.SetPanelText(3, kTableActive);
      break;
    default:
      break;
  }
}

void TMainForm::Download() {
  const int family = Family();
  if (!Transmitter()) return;
  const std::vector<cal::TRow> rows = TableRows();
  bool ticked = false;
  for (const cal::TRow& row : rows) ticked = ticked || row.Ticked();
  cal::TBuiltTable table;
  std::string message;
  bool built = false;
  if (family == 2 && !ticked) {
    // The second family sends the table it holds when no row is ticked: a file's table, or
    // the transmitter's own as read when it connected; never an image that is neither.
    qv2_1::QV2_1Dev* dev = Conn.Dev2_1();
    std::array<uint8_t, qv2_1::kTableImageBytes> image{};
    bool real = false;
    {
      auto tableLock = dev->LockTable();
      real = dev->Table.ImageSource == qv2_1::TImageSource::File ||
             dev->Table.ImageSource == qv2_1::TImageSource::Device;
      image = dev->Table.ImageBytes();
    }
    message = cal::kPointsErrorText;
    built = real && cal::SecondFamilyTableOfImage(image.data(), table, message);
  } else {
    built = cal::BuildTableFromRows(family, rows, Mode24IsSelected, table, message);
  }
  if (!built) {
    View.ShowErrorBox(message);
    return;
  }
  if (!EnsureSerial()) return;
  journal::TJournalRecord record = BeginRecord("write");
  record.Points = table.Points;
  const bool written = WriteImage(table.Image, record);
  if (written && !ShutDownDone) PointTable.SetEnabledItems(Count);
}

void TMainForm::SetNull() {
  const auto started = std::chrono::steady_clock::now();
  switch (Family()) {
    case 1: {
      qv2::QV2Dev* dev = Conn.Dev2();
      if (!dev) return;
      journal::TJournalRecord record = BeginRecord("zero set");
      const bool done = dev->SetZero();
      AppendRecord(record, done ? "" : "no reply", started);
      if (!done) Sink.SendMessage(WM_LINK_LOST, 0, 0);
      break;
    }
    case 2: {
      const auto tx = Transmitter();
      if (!tx) return;
      const int last = PointTable.EnabledItems();
      int32_t zeroCode = 0;
      bool found = false;
      for (int j = 0; j <= last && !found; ++j) {
        TPointItem item;
        PointTable.GetItem(j, item);
        if (Marked(item) && item.Current == 4.0) {
          zeroCode = item.HwValue;
          found = true;
        }
      }
      if (!found) {
        View.ShowErrorBox(kNoZero);
        return;
      }
      journal::TJournalRecord record = BeginRecord("zero correct");
      record.ZeroCode = zeroCode;
      const cal::TTableChangeOutcome outcome =
          cal::ChangeTable(*tx, cal::TTableChangeOptions{}, record, [&](TFailure* Why) {
            return tx->CorrectZero(
                zeroCode, [this](int Value) { ShowProgress(Value); }, Why);
          });
      // The correction reads the same table: when it cannot be read, the correction fails.
      if (!outcome.Done && outcome.FailedAt != cal::TTableStep::Journal) {
        View.ShowErrorBox(kOperationFailed);
      } else {
        ShowOutcome(outcome, kOperationFailed);
      }
      break;
    }
    default:
      break;
  }
}

void TMainForm::ResetNullClick() {
  Input([this] {
    if (Family() != 1) return;
    qv2::QV2Dev* dev = Conn.Dev2();
    if (!dev) return;
    const auto started = std::chrono::steady_clock::now();
    journal::TJournalRecord record = BeginRecord("zero reset");
    const bool done = dev->ResetZero();
    AppendRecord(record, done ? "" : "no reply", started);
    if (!done) Sink.SendMessage(WM_LINK_LOST, 0, 0);
  });
}

void TMainForm::EraseTableClick() {
  Input(
      [this] {
        if (Family() != 1) return;
        const auto tx = Transmitter();
        if (!tx) return;
        if (!View.AskYesNo(kConfirmTitle, kEraseQuestion)) return;
        journal::TJournalRecord record = BeginRecord("erase");
        const cal::TTableChangeOutcome outcome =
            cal::ChangeTable(*tx, cal::TTableChangeOptions{}, record,
                             [&](TFailure* Why) { return tx->EraseTable(Why); });
        if (outcome.Done) {
          ShowOutcome(outcome, kOperationFailed);
          RefreshTableState();
        } else if (outcome.FailedAt == cal::TTableStep::Send) {
          Sink.SendMessage(WM_LINK_LOST, 0, 0);
        } else {
          ShowOutcome(outcome, kOperationFailed);
        }
      },
      true);
}

void TMainForm::SaveTable() {
  const auto tx = Transmitter();
  if (!tx) return;
  const std::string path = View.RunSaveDialog();
  if (path.empty()) return;
  std::error_code ec;
  if (std::filesystem::exists(PathFromUtf8(path), ec) &&
      !View.AskYesNo(kConfirmTitle, kReplaceQuestion)) {
    return;
  }
  bool saved = false;
  if (qv2::QV2Dev* dev = Family() == 1 ? Conn.Dev2() : nullptr) {
    saved = dev->SaveTableFile(path);
  } else if (qv2_1::QV2_1Dev* dev2 = Family() == 2 ? Conn.Dev2_1() : nullptr) {
    saved = dev2->SaveTableFile(path);
  }
  // A table the operator believes saved but is not would be lost: say so.
  if (!saved) View.ShowErrorBox(kOperationFailed);
}

void TMainForm::LoadTable() {
  const int family = Family();
  if (!Transmitter()) return;
  const std::string path = View.RunOpenDialog();
  if (path.empty()) return;
  cal::TTrrFile file;
  try {
    file = cal::ReadTrrFile(path);
    if (file.Family != family) {
      View.ShowErrorBox(qv2_1::kWrongFileKindText);
      return;
    }
    cal::RequireLoadable(file, path);
  } catch (const cal::TCalError&) {
    View.ShowErrorBox(kFileRefused);
    return;
  }
  if (family == 1) {
    // The file's table goes into the transmitter at once.
    if (!EnsureSerial()) return;
    journal::TJournalRecord record = BeginRecord("load");
    record.Source = path;
    WriteImage(file.Image, record);
    return;
  }
  // The second family's load fills the image that its next download sends (and that
  // download is recorded); a table that download would refuse is refused now.
  cal::TBuiltTable table;
  std::string message;
  if (!cal::SecondFamilyTableOfImage(file.Image.data(), table, message)) {
    View.ShowErrorBox(message);
    return;
  }
  TakeDeviceReport();
  const bool loaded = Conn.Dev2_1() && Conn.Dev2_1()->LoadTableFile(path);
  const bool deviceReported = TakeDeviceReport();
  if (!loaded && !deviceReported) View.ShowErrorBox(kOperationFailed);
}

}  // namespace qvcal
