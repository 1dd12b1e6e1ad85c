// The table command buttons: download a table built from the marked rows, set, reset or
// correct the zero, erase the table, save it to and load it from a ".trr" file.
//
// A download that fails keeps the rows with their marks and captured codes, so that the
// operator can correct a value and press again without applying every load anew; after a
// successful one the rows start afresh.
#include <QFileDialog>
#include <QLabel>
#include <QRadioButton>
#include <QWidget>

#include "qv2/qv2_dev.h"
#include "qv2_1/qv2_1_dev.h"
#include "ui/error_box.h"
#include "ui/main_frm.h"
#include "ui/point_table.h"
#include "ui/status_bar.h"
#include "ui/up_down.h"

namespace qvcal {

namespace {

const QString kCannotWrite = QStringLiteral("Невозможно записать таблицу");
const QString kTooManyPoints = QStringLiteral("Превышено допустимое количество точек");
const QString kNoZero = QStringLiteral("Не указан ноль");
const QString kOperationFailed = QStringLiteral("Ошибка при выполнении операции");
constexpr int kMaxSecondFamilyPoints = 15;

bool Marked(const TPointItem& Item) {
  return Item.Enabled && Item.Checked;
}

}  // namespace

void TMainFrm::ShowPointsError() {
  qvcal::ShowPointsError();
}

void TMainFrm::DownloadClick() {
  bool written = false;
  switch (Family()) {
    case 1:
      written = DownloadFirstFamily();
      break;
    case 2:
      written = DownloadSecondFamily();
      break;
    default:
      return;
  }
  if (written) PointTable->SetEnabledItems(CountControl->Position());
}

bool TMainFrm::DownloadFirstFamily() {
  qv2::QV2Dev* dev = Conn.Dev2();
  if (!dev) return false;
  dev->Pause();
  bool written = false;
  // Every way out of the steps below ends in the same restoration.
  [&] {
    const int last = PointTable->EnabledItems();
    for (int j = 0; j <= last; ++j) {
      TPointItem item;
      PointTable->GetItem(j, item);
      if (!Marked(item)) continue;
      if (!dev->Table.AppendPoint(static_cast<uint16_t>(item.HwValue), Mode24->isChecked(),
                                  item.Current)) {
        ShowPointsError();
        return;
      }
    }
    TPointItem first;
    TPointItem lastRow;
    PointTable->GetItem(0, first);
    PointTable->GetItem(last, lastRow);
    if (!Marked(first) && !dev->Table.PrependZeroPoint(Mode24->isChecked())) {
      ShowPointsError();
      return;
    }
    if (!Marked(lastRow) && !dev->Table.AppendExtrapolatedPoint()) {
      ShowPointsError();
      return;
    }
    if (!dev->Table.BuildImage(Mode24->isChecked())) {
      ShowPointsError();
      return;
    }
    DownloadPanel->show();
    if (dev->WriteTable([this](int Value) { ShowProgress(Value); })) {
      written = true;
      Sink.SendMessage(WM_CONNECTED, 0, 0);
    } else {
      ShowErrorBox(kCannotWrite);
    }
  }();
  DownloadPanel->hide();
  dev->Table.Clear();
  dev->Resume();
  return written;
}

bool TMainFrm::DownloadSecondFamily() {
  qv2_1::QV2_1Dev* dev = Conn.Dev2_1();
  if (!dev) return false;
  dev->Pause();
  bool written = false;
  QString error;
  try {
    // The poll job converts codes with the table: it waits while the table is rebuilt and
    // written. Messages are shown only after the lock is released, so that the live current
    // goes on while a box is open.
    auto tableLock = dev->LockTable();
    const int last = PointTable->EnabledItems();
    int marked = 0;
    for (int j = 0; j <= last; ++j) {
      TPointItem item;
      PointTable->GetItem(j, item);
      if (Marked(item)) ++marked;
    }
    if (marked > kMaxSecondFamilyPoints) {
      error = kTooManyPoints;
    } else {
      dev->Table.Reset();
      for (int j = 0; j <= last && error.isEmpty(); ++j) {
        TPointItem item;
        PointTable->GetItem(j, item);
        if (Marked(item) && !dev->Table.AddPoint(item.HwValue, item.Current)) {
          error = QStringLiteral("Некорректно расставлены точки");
        }
      }
      if (error.isEmpty()) {
        if (marked == 0) dev->Table.LoadDataToPoints();
        if (!dev->Table.MakeTable()) {
          error = QStringLiteral("Некорректно расставлены точки");
        } else {
          DownloadPanel->show();
          if (dev->WriteTable([this](int Value) { ShowProgress(Value); })) {
            written = true;
          } else {
            error = kCannotWrite;
          }
        }
      }
    }
  } catch (const std::exception& e) {
    // A current too far from 4 mA: nothing was sent.
    error = QString::fromUtf8(e.what());
  }
  if (written) Sink.SendMessage(WM_CONNECTED, 0, 0);
  DownloadPanel->hide();
  dev->Resume();
  if (!error.isEmpty()) ShowErrorBox(error);
  return written;
}

void TMainFrm::SetNullClick() {
  switch (Family()) {
    case 1: {
      qv2::QV2Dev* dev = Conn.Dev2();
      if (dev && !dev->SetZero()) Sink.SendMessage(WM_LINK_LOST, 0, 0);
      break;
    }
    case 2: {
      qv2_1::QV2_1Dev* dev = Conn.Dev2_1();
      if (!dev) return;
      const int last = PointTable->EnabledItems();
      int zeroRow = -1;
      for (int j = 0; j <= last && zeroRow < 0; ++j) {
        TPointItem item;
        PointTable->GetItem(j, item);
        if (Marked(item) && item.Current == 4.0) zeroRow = j;
      }
      if (zeroRow < 0) {
        ShowErrorBox(kNoZero);
        return;
      }
      TPointItem item;
      PointTable->GetItem(zeroRow, item);
      dev->ZeroInputCode = item.HwValue;
      if (!dev->CorrectZero([this](int Value) { ShowProgress(Value); })) {
        ShowErrorBox(kOperationFailed);
      }
      break;
    }
    default:
      break;
  }
}

void TMainFrm::ResetNullClick() {
  if (Family() != 1) return;
  qv2::QV2Dev* dev = Conn.Dev2();
  if (dev && !dev->ResetZero()) Sink.SendMessage(WM_LINK_LOST, 0, 0);
}

void TMainFrm::EraseTableClick() {
  if (Family() != 1) return;
  qv2::QV2Dev* dev = Conn.Dev2();
  if (!dev) return;
  if (dev->EraseTable()) {
    StatusBar->SetPanelText(3, QStringLiteral("Таблица не активна"));
  } else {
    Sink.SendMessage(WM_LINK_LOST, 0, 0);
  }
}

void TMainFrm::SaveBtnClick() {
  const int family = Family();
  if (family == 0) return;
  const QString name = ExecFileDialog(*SaveDialog);
  if (name.isEmpty()) return;
  const std::string path = name.toStdString();
  bool saved = false;
  if (family == 1) {
    if (qv2::QV2Dev* dev = Conn.Dev2()) saved = dev->SaveTableFile(path);
  } else if (qv2_1::QV2_1Dev* dev = Conn.Dev2_1()) {
    saved = dev->SaveTableFile(path);
  }
  // A table the operator believes saved but is not would be lost: say so.
  if (!saved) ShowErrorBox(kOperationFailed);
}

void TMainFrm::LoadBtnClick() {
  const int family = Family();
  if (family == 0) return;
  const QString name = ExecFileDialog(*OpenDialog);
  if (name.isEmpty()) return;
  const std::string path = name.toStdString();
  const int boxesBefore = Sink.ErrorBoxCount();
  bool loaded = false;
  DownloadPanel->show();
  if (family == 1) {
    if (qv2::QV2Dev* dev = Conn.Dev2()) {
      loaded = dev->LoadTableFile(path, [this](int Value) { ShowProgress(Value); });
    }
  } else if (qv2_1::QV2_1Dev* dev = Conn.Dev2_1()) {
    loaded = dev->LoadTableFile(path);
  }
  DownloadPanel->hide();
  // A file of the wrong kind has been reported by the device object already.
  if (!loaded && Sink.ErrorBoxCount() == boxesBefore) ShowErrorBox(kOperationFailed);
}

}  // namespace qvcal
