// The table command buttons: download a table built from the marked rows, set, reset or
// correct the zero, erase the table, save it to and load it from a ".trr" file.
//
// Both families' downloads have one shape: pause the device, run the family's steps (which
// return the reason of a failure instead of showing it), show that reason, hide the progress
// panel, resume. A download that fails keeps the rows with their marks and captured codes, so
// that the operator can correct a value and press again without applying every load anew;
// after a successful one the rows start afresh.
//
// Beyond the buttons' first design: ticked rows that cannot make a table are refused before
// anything is sent (cal/point_check.h); the transmitter's own table is read and kept in the
// backup folder (cal/table_backup.h) and in the journal record before a download, a first-family file load, an erase or
// a zero correction replaces it; an erase and the replacing of an existing file ask first; the
// table state is read again after an erase and a first-family file load.
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <utility>

#include "form/main_form.h"
#include "cal/table_backup.h"
#include "base/whole_file.h"
#include "qv2/qv2_dev.h"
#include "qv2/qv2_table_file.h"
#include "qv2_1/qv2_1_dev.h"
#include "qv2_1/qv2_1_table_file.h"

namespace qvcal {

namespace {

constexpr int kMaxSecondFamilyPoints = 15;
// The journal's reason for a command the transmitter did not answer (the window shows none:
// it reports the link lost).
constexpr const char* kNoReply = "no reply";

bool Marked(const TPointItem& Item) {
  return Item.Enabled && Item.Checked;
}

std::string ReasonOf(const std::exception& E) {
  return *E.what() ? E.what() : TMainForm::kOperationFailed;
}

// Runs its step once: at Run, or when the scope ends without it.
class TAtExit {
 public:
  explicit TAtExit(std::function<void()> Last) : Step(std::move(Last)) {}
  ~TAtExit() {
    if (Step) Step();
  }
  TAtExit(const TAtExit&) = delete;
  TAtExit& operator=(const TAtExit&) = delete;
  void Run() {
    std::function<void()> step = std::move(Step);
    Step = nullptr;
    step();
  }

 private:
  std::function<void()> Step;
};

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

std::vector<TTickedPoint> TMainForm::TickedPoints() const {
  std::vector<TTickedPoint> points;
  const int last = PointTable.EnabledItems();
  for (int j = 0; j <= last; ++j) {
    TPointItem item;
    PointTable.GetItem(j, item);
    if (Marked(item)) points.push_back(TTickedPoint{item.HwValue, item.Current});
  }
  return points;
}

bool TMainForm::BackupDeviceTable(int Family, const char* Failure) {
  TableBefore.clear();
  TableBeforeActive.reset();
  std::vector<uint8_t> image;
  std::optional<bool> active;
  bool read = false;
  if (Family == 1) {
    if (qv2::QV2Dev* dev = Conn.Dev2()) {
      qv2::TTableImage bytes{};
      read = dev->ReadTable(bytes);
      image.assign(bytes.begin(), bytes.end());
      if (read) active = dev->IsTableActive();
    }
  } else if (qv2_1::QV2_1Dev* dev = Conn.Dev2_1()) {
    qv2_1::TTableImage bytes{};
    read = dev->ReadDeviceImage(bytes);
    image.assign(bytes.begin(), bytes.end());
  }
  bool kept = false;
  if (read) {
    const std::filesystem::path path = NewTableBackupPath(Family);
    if (!path.empty()) {
      const std::u8string text = path.u8string();
      const std::string name(text.begin(), text.end());
      kept = (Family == 1 ? qv2::WriteTableFile(name, image.data())
                          : qv2_1::WriteTableFile(name, image.data())) == TWholeFileResult::Written;
    }
  }
  if (!kept) {
    View.ShowErrorBox(Failure);
    return false;
  }
  // The journal record of the operation that follows carries it as its "before".
  TableBefore = std::move(image);
  TableBeforeActive = active;
  return true;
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
  qv2::QV2Dev* dev2 = family == 1 ? Conn.Dev2() : nullptr;
  qv2_1::QV2_1Dev* dev21 = family == 2 ? Conn.Dev2_1() : nullptr;
  if (!dev2 && !dev21) return;
  const std::vector<TTickedPoint> ticked = TickedPoints();
  // The second family writes the table it holds when no row is ticked (a file's table); its
  // points are looked at once they are known. Too many points have a message of their own.
  const bool tooMany = dev21 && ticked.size() > static_cast<size_t>(kMaxSecondFamilyPoints);
  if (!tooMany && (dev2 || !ticked.empty()) && !PointsCanMakeTable(ticked)) {
    View.ShowErrorBox(kPointsError);
    return;
  }
  if (!tooMany && !BackupDeviceTable(family)) return;
  if (dev2) {
    dev2->Pause();
  } else {
    dev21->Pause();
  }
  // However the download ends, a failure thrown on the way included: the panel goes, the
  // first family's points are dropped and this Pause gets its Resume. A pause left held would
  // stop the poll job for good, as pauses nest.
  TAtExit end([&] {
    try {
      View.SetVisible(TControl::DownloadPanel, false);
    } catch (...) {
      // The poll job must run again even so; the failure itself is reported already.
    }
    if (dev2) {
      dev2->Table.Clear();
      dev2->Resume();
    } else {
      dev21->Resume();
    }
  });
  const auto started = std::chrono::steady_clock::now();
  journal::TJournalRecord record = BeginRecord("write");
  const std::string reason = dev2 ? DownloadFirstFamily() : DownloadSecondFamily();
  const bool written = reason.empty();
  // The image went out when the write was tried (and is what the transmitter may now hold).
  const bool sent = written || reason == kCannotWrite;
  if (dev2) {
    for (const auto& p : dev2->Table.Points) record.Points.push_back({p.InputCode, p.OutputCode});
    if (sent) record.Image.assign(dev2->Table.Image.begin(), dev2->Table.Image.end());
  } else {
    auto tableLock = dev21->LockTable();
    for (const auto& p : dev21->Table.Points) {
      if (p.InputCode == qv2_1::kFillerCode && p.OutputCode == qv2_1::kFillerCode) continue;
      record.Points.push_back({p.InputCode, p.OutputCode});
    }
    const auto image = dev21->Table.ImageBytes();
    if (sent) record.Image.assign(image.begin(), image.end());
  }
  AppendRecord(record, reason, started);
  if (written) {
    Sink.SendMessage(WM_CONNECTED, 0, 0);
  } else {
    View.ShowErrorBox(reason);
  }
  end.Run();
  if (written && !ShutDownDone) PointTable.SetEnabledItems(Count);
}

std::string TMainForm::DownloadFirstFamily() {
  qv2::QV2Dev* dev = Conn.Dev2();
  try {
    const int last = PointTable.EnabledItems();
    for (int j = 0; j <= last; ++j) {
      TPointItem item;
      PointTable.GetItem(j, item);
      if (Marked(item) && !dev->Table.AppendPoint(static_cast<uint16_t>(item.HwValue),
                                                  Mode24IsSelected, item.Current)) {
        return kPointsError;
      }
    }
    TPointItem first;
    TPointItem lastRow;
    PointTable.GetItem(0, first);
    PointTable.GetItem(last, lastRow);
    if (!Marked(first) && !dev->Table.PrependZeroPoint(Mode24IsSelected)) return kPointsError;
    if (!Marked(lastRow) && !dev->Table.AppendExtrapolatedPoint()) return kPointsError;
    if (!dev->Table.BuildImage(Mode24IsSelected)) return kPointsError;
    View.SetVisible(TControl::DownloadPanel, true);
    if (!dev->WriteTable([this](int Value) { ShowProgress(Value); })) return kCannotWrite;
    return {};
  } catch (const std::exception& e) {
    return ReasonOf(e);
  }
}

std::string TMainForm::DownloadSecondFamily() {
  qv2_1::QV2_1Dev* dev = Conn.Dev2_1();
  try {
    // A poll pass already under way converts codes with the table: it waits while the table is
    // rebuilt and written. The lock goes before any message is shown.
    auto tableLock = dev->LockTable();
    const int last = PointTable.EnabledItems();
    int marked = 0;
    for (int j = 0; j <= last; ++j) {
      TPointItem item;
      PointTable.GetItem(j, item);
      if (Marked(item)) ++marked;
    }
    if (marked > kMaxSecondFamilyPoints) return kTooManyPoints;
    dev->Table.Reset();
    for (int j = 0; j <= last; ++j) {
      TPointItem item;
      PointTable.GetItem(j, item);
      if (Marked(item) && !dev->Table.AddPoint(item.HwValue, item.Current)) return kPointsError;
    }
    if (marked == 0) {
      dev->Table.LoadDataToPoints();
      // A table of fewer than two real points holds the output at 4 mA whatever the load.
      int real = 0;
      for (const qv2_1::TTablePoint& p : dev->Table.Points) {
        if (p.InputCode != 0xFFFF || p.OutputCode != 0xFFFF) ++real;
      }
      if (real < 2) return kPointsError;
    }
    if (!dev->Table.MakeTable()) return kPointsError;
    View.SetVisible(TControl::DownloadPanel, true);
    if (!dev->WriteTable([this](int Value) { ShowProgress(Value); })) return kCannotWrite;
    return {};
  } catch (const std::exception& e) {
    // A current too far from 4 mA: nothing was sent.
    return ReasonOf(e);
  }
}

void TMainForm::SetNull() {
  const auto started = std::chrono::steady_clock::now();
  switch (Family()) {
    case 1: {
      qv2::QV2Dev* dev = Conn.Dev2();
      if (!dev) return;
      journal::TJournalRecord record = BeginRecord("zero set");
      const bool done = dev->SetZero();
      AppendRecord(record, done ? "" : kNoReply, started);
      if (!done) Sink.SendMessage(WM_LINK_LOST, 0, 0);
      break;
    }
    case 2: {
      qv2_1::QV2_1Dev* dev = Conn.Dev2_1();
      if (!dev) return;
      const int last = PointTable.EnabledItems();
      int zeroRow = -1;
      for (int j = 0; j <= last && zeroRow < 0; ++j) {
        TPointItem item;
        PointTable.GetItem(j, item);
        if (Marked(item) && item.Current == 4.0) zeroRow = j;
      }
      if (zeroRow < 0) {
        View.ShowErrorBox(kNoZero);
        return;
      }
      TPointItem item;
      PointTable.GetItem(zeroRow, item);
      // The correction reads the same table: when it cannot be read, the correction fails.
      if (!BackupDeviceTable(2, kOperationFailed)) return;
      dev->ZeroInputCode = item.HwValue;
      journal::TJournalRecord record = BeginRecord("zero correct");
      record.ZeroCode = item.HwValue;
      const bool done = dev->CorrectZero([this](int Value) { ShowProgress(Value); });
      AppendRecord(record, done ? "" : kOperationFailed, started);
      if (!done) View.ShowErrorBox(kOperationFailed);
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
    AppendRecord(record, done ? "" : kNoReply, started);
    if (!done) Sink.SendMessage(WM_LINK_LOST, 0, 0);
  });
}

void TMainForm::EraseTableClick() {
  Input(
      [this] {
        if (Family() != 1) return;
        qv2::QV2Dev* dev = Conn.Dev2();
        if (!dev) return;
        if (!View.AskYesNo(kConfirmTitle, kEraseQuestion)) return;
        if (!BackupDeviceTable(1)) return;
        const auto started = std::chrono::steady_clock::now();
        journal::TJournalRecord record = BeginRecord("erase");
        const bool done = dev->EraseTable();
        AppendRecord(record, done ? "" : kNoReply, started);
        if (done) {
          RefreshTableState();
        } else {
          Sink.SendMessage(WM_LINK_LOST, 0, 0);
        }
      },
      true);
}

void TMainForm::SaveTable() {
  const int family = Family();
  if (family == 0) return;
  const std::string path = View.RunSaveDialog();
  if (path.empty()) return;
  std::error_code ec;
  if (std::filesystem::exists(PathFromUtf8(path), ec) &&
      !View.AskYesNo(kConfirmTitle, kReplaceQuestion)) {
    return;
  }
  bool saved = false;
  if (family == 1) {
    if (qv2::QV2Dev* dev = Conn.Dev2()) saved = dev->SaveTableFile(path);
  } else if (qv2_1::QV2_1Dev* dev = Conn.Dev2_1()) {
    saved = dev->SaveTableFile(path);
  }
  // A table the operator believes saved but is not would be lost: say so.
  if (!saved) View.ShowErrorBox(kOperationFailed);
}

void TMainForm::LoadTable() {
  const int family = Family();
  if (family == 0) return;
  const std::string path = View.RunOpenDialog();
  if (path.empty()) return;
  bool loaded = false;
  TakeDeviceReport();
  View.SetVisible(TControl::DownloadPanel, true);
  if (family == 1) {
    // The file's table goes into the transmitter at once.
    if (!BackupDeviceTable(1)) {
      View.SetVisible(TControl::DownloadPanel, false);
      return;
    }
    if (qv2::QV2Dev* dev = Conn.Dev2()) {
      // Only the first family's load writes the transmitter; the second's fills the image that
      // its next download sends (and that download is recorded).
      const auto started = std::chrono::steady_clock::now();
      journal::TJournalRecord record = BeginRecord("load");
      record.Source = path;
      loaded = dev->LoadTableFile(path, [this](int Value) { ShowProgress(Value); });
      record.Image.assign(dev->Table.Image.begin(), dev->Table.Image.end());
      AppendRecord(record, loaded ? "" : kCannotWrite, started);
    }
    RefreshTableState();
  } else if (qv2_1::QV2_1Dev* dev = Conn.Dev2_1()) {
    loaded = dev->LoadTableFile(path);
  }
  View.SetVisible(TControl::DownloadPanel, false);
  // A file of the wrong kind has been reported by the device object already.
  const bool deviceReported = TakeDeviceReport();
  if (!loaded && !deviceReported) View.ShowErrorBox(kOperationFailed);
}

}  // namespace qvcal
