// The operator window: the point table, the settings that shape it, the connect button with
// the optional fixed port, the live output current, the table commands and the status bar.
// It owns discovery and, through the connection fields, the device objects discovery creates;
// the workers reach it only through its message sink.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "discovery/connection.h"
#include "discovery/protocol_determinate.h"
#include "ui/window_sink_qt.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace qvcal {

class TPointTable;
class TStatusBar;
class TUpDown;

class TMainFrm : public QWidget {
  Q_OBJECT

 public:
  // Lists: where discovery takes its candidate ports (empty: the machine's own lists).
  explicit TMainFrm(TPortLists Lists = {}, QWidget* Parent = nullptr);
  // Stops the workers and closes the ports (see Shutdown).
  ~TMainFrm() override;

  // Runs a file dialog and returns the chosen file name, empty when the operator cancels. The
  // default runs the dialog; tests put their own answer here.
  std::function<QString(QFileDialog& Dialog)> ExecFileDialog;

  // Ends discovery and the device objects in the order the connection requires, after the
  // sink has stopped blocking workers. Runs once; the window then handles no message.
  void Shutdown();

  // The message handlers' entry: every worker message arrives here on the window's thread.
  intptr_t HandleMessage(unsigned Msg, intptr_t WParam, intptr_t LParam);

  // Connection fields.
  bool Connected = false;
  TQtWindowSink Sink;
  TConnection Conn;
  std::unique_ptr<TProtocolDet> Detector;
  TPointTable* PointTable = nullptr;

  // Controls, named as in the layout.
  QLabel* StaticText1 = nullptr;
  QLabel* StaticText2 = nullptr;
  TStatusBar* StatusBar = nullptr;
  QWidget* Panel3 = nullptr;
  QWidget* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* StressEdit = nullptr;
  QLineEdit* CountEdit = nullptr;
  TUpDown* CountControl = nullptr;
  QToolButton* ConBtn = nullptr;
  QCheckBox* SetPortBox = nullptr;
  QComboBox* SetPortEdt = nullptr;
  QWidget* Panel2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* InDataStatic = nullptr;
  QRadioButton* RadioButton1 = nullptr;
  QRadioButton* Mode24 = nullptr;
  QLabel* Image1 = nullptr;
  QWidget* DownloadPanel = nullptr;
  QLabel* Label4 = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QPushButton* Download = nullptr;
  QPushButton* EraseTable = nullptr;
  QPushButton* SetNull = nullptr;
  QPushButton* ResetNull = nullptr;
  QPushButton* LoadBtn = nullptr;
  QPushButton* SaveBtn = nullptr;
  QFileDialog* OpenDialog = nullptr;
  QFileDialog* SaveDialog = nullptr;

  // The port names the fixed-port box offers: the platform's usual serial ports.
  static QStringList DefaultPortNames();

  void DisableControls();
  void EnableControls();
  void SetFamilyCaptions(bool SecondFamily);
  void ShowProgress(int Value);
  void BoxChecked(int Index, bool& bValue, double rValue, int32_t& hwValue);

  // Handlers of the controls.
  void ConBtnClick();
  void SetPortBoxClick();
  void SetPortEdtChange();
  void CountControlClick();
  void StressEditChange();
  void StatusBarDrawPanel(QPainter& Painter, int Panel, const QRect& Rect);
  // Table commands.
  void DownloadClick();
  void SetNullClick();
  void ResetNullClick();
  void EraseTableClick();
  void SaveBtnClick();
  void LoadBtnClick();

  // Message handlers.
  void WMRawValue(intptr_t WParam);
  void WMConnected();
  void WMDisconnected();
  void WMLinkLost();
  void WMCurrentValue(intptr_t WParam);

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  void BuildLayout();
  void BuildDialogs();
  void FormCreate(TPortLists Lists);
  // 1 first family, 2 second family, 0 neither.
  int Family() const;
  // The device of the family discovery found is still connecting or connected: a message
  // that was queued before it stopped is stale.
  bool DeviceActive() const;
  bool DownloadFirstFamily();
  bool DownloadSecondFamily();
  void ShowPointsError();
  // Runs a handler of the operator's; a failure it raises is shown in the error box.
  void Guarded(const std::function<void()>& Handler);
  QString RunFileDialog(QFileDialog& Dialog);

  int Busy = 0;  // handlers under way (nested ones counted): the window must not go now
  bool CloseRequested = false;
  bool ShutDownDone = false;
};

// Shows "Некорректно расставлены точки".
void ShowPointsError();

}  // namespace qvcal
