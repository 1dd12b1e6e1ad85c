// The operator window on Qt: the controls at their places, drawn by Qt, as a view of the form
// core (form/main_form.h), which holds every behaviour. The window forwards the operator's
// input to the core, carries out what the core asks of the screen, and owns the sink through
// which the workers' messages reach the core on the window's thread.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "form/main_form_view.h"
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

class TMainForm;
struct TPortLists;
class TJournalDialogQt;
class TPointTable;
class TStatusBar;
class TVerifyDialogQt;
class TUpDown;

class TMainFrm : public QWidget, public TMainFormView {
  Q_OBJECT

 public:
  // Discovery searches the machine's own port lists.
  explicit TMainFrm(QWidget* Parent = nullptr);
  // Lists: where discovery takes its candidate ports (tests give theirs).
  explicit TMainFrm(const TPortLists& Lists, QWidget* Parent = nullptr);
  // Stops the workers and closes the ports (see Shutdown).
  ~TMainFrm() override;

  // Runs a file dialog and returns the chosen file name, empty when the operator cancels. The
  // default runs the dialog; tests put their own answer here.
  std::function<QString(QFileDialog& Dialog)> ExecFileDialog;

  // Ends discovery and the device objects (TMainForm::Shutdown). Runs once; the window then
  // handles no message.
  void Shutdown();

  // The port name the fixed-port box holds when nothing is remembered, as a list of one.
  static QStringList DefaultPortNames();

  TQtWindowSink Sink;
  std::unique_ptr<TMainForm> Form;  // the behaviour; made after the controls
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
  // The lab buttons (form/form_layout.h) and the dialog each has open (null: none).
  QPushButton* TransmitterBtn = nullptr;
  QPushButton* VerifyBtn = nullptr;
  QPushButton* JournalBtn = nullptr;
  QPointer<TVerifyDialogQt> VerifyDialog;
  QPointer<TJournalDialogQt> JournalDialog;
  QFileDialog* OpenDialog = nullptr;
  QFileDialog* SaveDialog = nullptr;

  // TMainFormView
  void SetText(TControl Control, const std::string& Text) override;
  void SetEnabled(TControl Control, bool Enabled) override;
  void SetChecked(TControl Control, bool Checked) override;
  void SetVisible(TControl Control, bool Visible) override;
  void SetItems(TControl Control, const std::vector<std::string>& Items) override;
  void SetPosition(TControl Control, int Position) override;
  void SetTop(TControl Control, int Top) override;
  void FocusControl(TControl Control) override;
  void SetPanelText(int Panel, const std::string& Text) override;
  void RepaintLamp() override;
  void ShowProgress(int Value) override;
  bool AskYesNo(const std::string& Title, const std::string& Text) override;
  std::string RunOpenDialog() override;
  std::string RunSaveDialog() override;
  bool RunTransmitterDialog(TTransmitterDialog& Dialog) override;  // ui/lab_buttons.cpp
  void ProcessPendingMessages() override;
  void PostClose() override;
  // TPointTableView, carried out by the point table control.
  void RepaintTable(bool Now) override;
  void ShowEditor(const TRect& Box, const std::string& Text) override;
  void HideEditor() override;
  std::string EditorText() const override;
  void ShowErrorBox(const std::string& Text) override;

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  void BuildLayout();
  void BuildDialogs();
  void BuildLabButtons();  // ui/lab_buttons.cpp
  void ConnectControls();
  // A caption is never clipped: its label, check box or radio button widens to the text as
  // the font actually used measures it (form/form_layout.h's FittedWidth).
  void FitText(TControl Control);
  void FitTexts();
  QWidget* Widget(TControl Control) const { return Controls[static_cast<size_t>(Control)]; }
  QString RunFileDialog(QFileDialog& Dialog);

  std::array<QWidget*, kControlCount> Controls{};
  // The core is changing a control: the toolkit's change notifications are not the operator's.
  bool Updating = false;
};

}  // namespace qvcal
