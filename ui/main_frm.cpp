#include "ui/main_frm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <exception>

#include "qv2/qv2_dev.h"
#include "qv2_1/qv2_1_dev.h"
#include "ui/error_box.h"
#include "ui/number_text.h"
#include "ui/point_table.h"
#include "ui/status_bar.h"
#include "ui/ui_style.h"
#include "ui/up_down.h"

namespace qvcal {

namespace {

const QString kTableActive = QStringLiteral("Таблица активна");
const QString kTableInactive = QStringLiteral("Таблица не активна");

// Counts a handler under way for as long as it runs.
class TBusy {
 public:
  explicit TBusy(int& Count) : Count(Count) { ++Count; }
  ~TBusy() { --Count; }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;

 private:
  int& Count;
};

}  // namespace

void ShowPointsError() {
  ShowErrorBox(QStringLiteral("Некорректно расставлены точки"));
}

TMainFrm::TMainFrm(TPortLists Lists, QWidget* Parent)
    : QWidget(Parent), Sink(this, [this](unsigned Msg, intptr_t WParam, intptr_t LParam) {
        return HandleMessage(Msg, WParam, LParam);
      }) {
  ExecFileDialog = [this](QFileDialog& Dialog) { return RunFileDialog(Dialog); };
  BuildLayout();
  BuildDialogs();
  FormCreate(std::move(Lists));
}

TMainFrm::~TMainFrm() {
  Shutdown();
}

void TMainFrm::FormCreate(TPortLists Lists) {
  PointTable = new TPointTable(this);
  PointTable->OnBoxChecked = [this](int Index, bool& bValue, double rValue, int32_t& hwValue) {
    BoxChecked(Index, bValue, rValue, hwValue);
  };
  PointTable->SetEnabledItems(-1);
  DownloadPanel->hide();
  StressEditChange();
  Connected = false;
  Detector = std::make_unique<TProtocolDet>(&Sink, &Conn, std::move(Lists));
  DisableControls();
}

void TMainFrm::Shutdown() {
  if (ShutDownDone) return;
  ShutDownDone = true;
  // Workers waiting for the window are released first: the teardown below joins them.
  Sink.BeginClosing();
  Conn.Shutdown(Detector);
}

void TMainFrm::closeEvent(QCloseEvent* Event) {
  if (Busy > 0) {
    // A handler is under way further down this thread's stack (a message handler letting
    // waiting messages through): tearing the workers down under it would pull the objects
    // from under its feet. The window closes as soon as that handler has returned.
    CloseRequested = true;
    Event->ignore();
    return;
  }
  Shutdown();
  Event->accept();
}

void TMainFrm::Guarded(const std::function<void()>& Handler) {
  if (ShutDownDone) return;
  {
    TBusy busy(Busy);
    try {
      Handler();
    } catch (const std::exception& e) {
      ShowErrorBox(QString::fromUtf8(e.what()));
    } catch (...) {
      ShowErrorBox(QStringLiteral("Ошибка при выполнении операции"));
    }
  }
  if (Busy == 0 && CloseRequested) {
    CloseRequested = false;
    QTimer::singleShot(0, this, &QWidget::close);
  }
}

intptr_t TMainFrm::HandleMessage(unsigned Msg, intptr_t WParam, intptr_t) {
  Guarded([&] {
    switch (Msg) {
      case WM_RAW_VALUE:
        WMRawValue(WParam);
        break;
      case WM_CONNECTED:
        WMConnected();
        break;
      case WM_DISCONNECTED:
        WMDisconnected();
        break;
      case WM_LINK_LOST:
        WMLinkLost();
        break;
      case WM_CURRENT_VALUE:
        WMCurrentValue(WParam);
        break;
      default:
        break;
    }
  });
  return 0;
}

int TMainFrm::Family() const {
  const uint8_t family = Detector ? Detector->DeviceFamily() : TProtocolDet::kFamilyNone;
  if (family < 2) return 1;
  if (family == 2) return 2;
  return 0;
}

bool TMainFrm::DeviceActive() const {
  switch (Family()) {
    case 1: {
      qv2::QV2Dev* dev = Conn.Dev2();
      return dev && (dev->Connecting() || dev->Connected());
    }
    case 2: {
      qv2_1::QV2_1Dev* dev = Conn.Dev2_1();
      return dev && (dev->Connecting() || dev->Connected());
    }
    default:
      return false;
  }
}

void TMainFrm::DisableControls() {
  InDataStatic->clear();
  for (QWidget* w : Panel3->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    w->setEnabled(false);
  }
  for (QWidget* w : Panel1->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    w->setEnabled(false);
  }
  ConBtn->setEnabled(true);
  SetPortBox->setEnabled(true);
  SetPortEdt->setEnabled(true);
}

void TMainFrm::EnableControls() {
  InDataStatic->clear();
  for (QWidget* w : Panel3->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    w->setEnabled(true);
  }
  for (QWidget* w : Panel1->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    w->setEnabled(true);
  }
}

void TMainFrm::ConBtnClick() {
  if (ConBtn->isChecked()) {
    Detector->Start();
  } else {
    Detector->Stop();
  }
}

void TMainFrm::SetPortBoxClick() {
  if (SetPortBox->isChecked()) {
    SetPortBox->move(SetPortBox->x(), 76);
    SetPortEdt->show();
    if (SetPortEdt->currentText().size() < 4) SetPortEdt->setEditText(DefaultPortNames().first());
    Detector->SetManualPort(SetPortEdt->currentText().toStdString());
    Detector->ManualPort = true;
    SetPortEdt->setFocus(Qt::OtherFocusReason);
  } else {
    Detector->ManualPort = false;
    SetPortBox->move(SetPortBox->x(), 98);
    SetPortEdt->hide();
  }
}

void TMainFrm::SetPortEdtChange() {
  if (!Detector->ManualPort) return;
  const QString name = SetPortEdt->currentText();
  if (name.size() > 3) Detector->SetManualPort(name.toStdString());
}

void TMainFrm::CountControlClick() {
  PointTable->SetEnabledItems(CountControl->Position());
}

void TMainFrm::StressEditChange() {
  // Positions left blank show the mask's blank character; they count as spaces.
  QString text = StressEdit->displayText();
  text.replace(QLatin1Char('_'), QLatin1Char(' '));
  text.remove(QLatin1Char(' '));
  const qsizetype dot = text.indexOf(QLatin1Char('.'));
  if (dot == 0) text.prepend(QLatin1Char('0'));
  if (dot >= 0 && text.indexOf(QLatin1Char('.')) == text.size() - 1) text.append(QLatin1Char('0'));
  double value = 0.0;
  if (!ParseValue(text, value)) {
    // Only an edit without a single digit gets here (the mask lets nothing else through):
    // it stands for no load.
    value = 0.0;
  }
  PointTable->SetStress(value);
}

void TMainFrm::BoxChecked(int, bool& bValue, double, int32_t& hwValue) {
  if (!bValue) {
    hwValue = -1;
    return;
  }
  int code = 0;
  switch (Family()) {
    case 1: {
      qv2::QV2Dev* dev = Conn.Dev2();
      if (!dev) return;
      code = dev->ReadInputCode();
      break;
    }
    case 2: {
      qv2_1::QV2_1Dev* dev = Conn.Dev2_1();
      if (!dev) return;
      code = dev->ReadInputCode();
      break;
    }
    default:
      return;
  }
  if (code > 0) {
    hwValue = code;
  } else {
    hwValue = -1;
    bValue = false;
  }
}

void TMainFrm::ShowProgress(int Value) {
  ProgressBar->setValue(Value);
  DownloadPanel->repaint();
  repaint();
}

void TMainFrm::StatusBarDrawPanel(QPainter& Painter, int Panel, const QRect& Rect) {
  if (Panel != 1) return;
  Painter.fillRect(Rect, Connected ? clGreen : clRed);
}

void TMainFrm::WMRawValue(intptr_t WParam) {
  // A reading that was on its way while the device stopped is stale.
  if (!Connected) return;
  const int32_t code = static_cast<int32_t>(WParam);
  if (code < 0) return;
  const double mA = Mode24->isChecked() ? (static_cast<int64_t>(code) * 24) / 65535.0
                                        : (static_cast<int64_t>(code) * 16) / 65535.0 + 4;
  InDataStatic->setText(FormatValue(mA));
}

void TMainFrm::WMCurrentValue(intptr_t WParam) {
  if (!Connected) return;
  InDataStatic->setText(FormatValue(static_cast<int32_t>(WParam) / 1000.0));
}

void TMainFrm::WMConnected() {
  // A connect report that was on its way while the operator released the button, or while
  // the device stopped, is stale: the window stays as it is.
  if (!ConBtn->isChecked() || !DeviceActive()) return;
  const int family = Family();
  qv2::QV2Dev* dev2 = Conn.Dev2();
  StatusBar->SetPanelText(0, QString());
  if (family == 1 && dev2) {
    StatusBar->SetPanelText(0, QString::fromStdString(Conn.PortInfo.Caption()));
    StatusBar->SetPanelText(2, QString::fromStdString(dev2->ReadIdent()));
  } else {
    StatusBar->SetPanelText(2, QStringLiteral("QV Stand"));
  }
  EnableControls();
  SetFamilyCaptions(family == 2);
  PointTable->setEnabled(true);
  PointTable->SetEnabledItems(CountControl->Position());
  const bool active = (family == 1 && dev2 && dev2->IsTableActive()) || family == 2;
  StatusBar->SetPanelText(3, active ? kTableActive : kTableInactive);
  Connected = true;
  StatusBar->Panel(1)->repaint();
}

void TMainFrm::SetFamilyCaptions(bool SecondFamily) {
  if (SecondFamily) {
    Label1->setText(QStringLiteral("Ном. нагрузка"));
    SetNull->setText(QStringLiteral("Корректировка нуля"));
    ResetNull->setEnabled(false);
    EraseTable->setEnabled(false);
    Mode24->setChecked(true);
    RadioButton1->setEnabled(false);
    Mode24->setEnabled(false);
  } else {
    Label1->setText(QStringLiteral("Макс. нагрузка"));
    SetNull->setText(QStringLiteral("Установить нуль"));
    Mode24->setChecked(true);
  }
}

void TMainFrm::WMDisconnected() {
  PointTable->setEnabled(false);
  StatusBar->SetPanelText(0, QString());
  StatusBar->SetPanelText(2, QString());
  StatusBar->SetPanelText(3, QString());
  Connected = false;
  DisableControls();
  StatusBar->Panel(1)->repaint();
}

void TMainFrm::WMLinkLost() {
  // A loss reported while the operator released the button (or while a restart is under
  // way) is stale: discovery stays as the operator left it.
  if (!ConBtn->isChecked()) return;
  ConBtn->setChecked(false);
  Detector->Stop();
  PointTable->SetEnabledItems(-1);
  DisableControls();
  QCoreApplication::processEvents();
  if (ShutDownDone) return;
  ConBtn->setChecked(true);
  Detector->Start();
}

QString TMainFrm::RunFileDialog(QFileDialog& Dialog) {
  if (Dialog.exec() != QDialog::Accepted) return QString();
  const QStringList files = Dialog.selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

}  // namespace qvcal
