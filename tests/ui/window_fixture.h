// A window wired to an in-process simulator: the simulator registers itself in a temporary
// port folder (QVCAL_PORT_DIR) and discovery is given only that folder's entries, so the
// machine's own serial ports are never opened.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "discovery/protocol_determinate.h"
#include "form/main_form.h"
#include "qv2/qv2_dev.h"
#include "qv2_1/qv2_1_dev.h"
#include "sim/simulator.h"
#include "tests/ui/modal_watcher.h"
#include "ui/error_box.h"
#include "ui/main_frm.h"
#include "ui/number_text.h"
#include "ui/point_table.h"
#include "ui/status_bar.h"
#include "ui/ui_style.h"
#include "ui/up_down.h"

namespace qvcal::test {

inline constexpr int kConnectTimeoutMs = 30000;  // only bounds a failure: a loaded machine is slow
inline constexpr int kOperationTimeoutMs = 30000;

// The registered entries of Dir, as the machine's port list would give them.
inline TPortLists FolderPortLists(const QString& Dir) {
  TPortLists lists;
  const std::string dir = Dir.toStdString();
  lists.FromRegistry = [dir](TRSLevel::TPortList* List) {
    List->clear();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
      List->push_back(entry.path().string());
    }
    std::sort(List->begin(), List->end());
    return static_cast<int>(List->size());
  };
  lists.FromDosDevices = [](TRSLevel::TPortList* List) {
    List->clear();
    return -1;
  };
  return lists;
}

class TWindowFixture {
 public:
  // Family: the simulated transmitter's family; 0 for none.
  void SetUp(int Family, sim::TSimConfig Config = {}) {
    EnteredSerial = "QV-UI-1";
    PortDir = std::make_unique<QTemporaryDir>();
    qputenv("QVCAL_PORT_DIR", PortDir->path().toLocal8Bit());
    // The transmitters' tables kept before each replacement: not into the user's own folder.
    BackupDir = std::make_unique<QTemporaryDir>();
    qputenv("QVCAL_BACKUP_DIR", BackupDir->path().toLocal8Bit());
    if (Family != 0) {
      Config.Family = Family;
      Sim = std::make_unique<sim::TSimulator>(Config);
      QVERIFY(Sim->Start());
      QVERIFY(Sim->Register("SIM1"));
    }
    Window = std::make_unique<TMainFrm>(FolderPortLists(PortDir->path()));
    Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
    Watcher = std::make_unique<TModalWatcher>();
  }

  void TearDown() {
    if (Window) Window->Shutdown();
    Window.reset();
    Watcher.reset();
    Sim.reset();
    PortDir.reset();
    BackupDir.reset();
  }

  // Presses "Связь" and waits for the connected state. The transmitter connected counts as
  // entered (serial EnteredSerial) unless that is empty: a test of the transmitter dialog
  // enters it through the dialog.
  void Connect() {
    QTest::mouseClick(Window->ConBtn, Qt::LeftButton);
    QVERIFY(Window->ConBtn->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(Window->Form->Connected, kConnectTimeoutMs);
    if (!EnteredSerial.empty() && Window->Form->Entry().Serial.empty()) {
      TTransmitterEntry entry = Window->Form->Entry();
      entry.Serial = EnteredSerial;
      Window->Form->SetEntry(entry);
    }
  }
  std::string EnteredSerial = "QV-UI-1";

  // Puts the sensor under Load and ticks row Row; returns the row afterwards.
  // A tick that did not take while a simulator without any fault switched on was attached is
  // clicked again: its thread, starved on a loaded machine, can miss the protocol's 50..100 ms
  // reply time without any fault of the window's.
  TPointItem Tick(int Row, double Load) {
    if (Sim) Sim->SetLoad(Load);
    const bool retry = Sim && !Item(Row).Checked && !SimHasFault();
    for (int click = 0; click < 4; ++click) {
      QTest::mouseClick(Window->PointTable, Qt::LeftButton, {}, TPointTable::BoxCell(Row).center());
      if (!retry || Item(Row).Checked) break;
    }
    return Item(Row);
  }
  bool SimHasFault() const {
    for (int i = 0; i < sim::kFaultCount; ++i) {
      if (Sim->FaultOn(static_cast<sim::TFault>(i))) return true;
    }
    return false;
  }

  TPointItem Item(int Row) const {
    TPointItem item;
    Window->PointTable->GetItem(Row, item);
    return item;
  }

  // Types Text into the current (Col 1) or load (Col 0) cell of Row and commits it.
  void TypeIntoCell(int Row, int Col, const QString& Text) {
    TPointTable* table = Window->PointTable;
    const QRect cell = Col == 0 ? TPointTable::LoadCell(Row) : TPointTable::CurrentCell(Row);
    QTest::mouseClick(table, Qt::LeftButton, {}, cell.center());
    table->EditBox()->selectAll();
    QTest::keyClicks(table->EditBox(), Text);
    QTest::mouseClick(table, Qt::LeftButton, {}, QPoint(2, 2));
  }

  QColor LampColour() const {
    QWidget* lamp = Window->StatusBar->Panel(1);
    const QImage image = lamp->grab().toImage();
    return QColor(image.pixel(image.width() / 2, image.height() / 2));
  }

  QString Panel(int Index) const { return Window->StatusBar->PanelText(Index); }

  std::unique_ptr<QTemporaryDir> PortDir;
  std::unique_ptr<QTemporaryDir> BackupDir;
  std::unique_ptr<sim::TSimulator> Sim;
  std::unique_ptr<TMainFrm> Window;
  std::unique_ptr<TModalWatcher> Watcher;
};

}  // namespace qvcal::test
