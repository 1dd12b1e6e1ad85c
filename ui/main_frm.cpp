/*
 * Implements the Qt window that the form core drives through TMainFormView. The constructor builds
 * the controls and file dialogs, then the core (given the window, the sink and the port lists),
 * then the point table, the signal connections and the lab buttons. The core's calls come in
 * through methods that find each widget by its TControl slot. Those that change text, checks,
 * items or positions raise Updating, so the signal handlers do not report the change back as the
 * operator's input. Shutdown deletes the lab dialogs and then ends the core; closeEvent and the
 * destructor both call it.
 */
#include "ui/main_frm.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

#include "discovery/protocol_determinate.h"
#include "form/main_form.h"
#include "ui/error_box.h"
#include "ui/held_key_filter.h"
#include "ui/journal_dialog.h"
#include "ui/point_table.h"
#include "ui/status_bar.h"
#include "ui/ui_style.h"
#include "ui/up_down.h"
#include "ui/verify_dialog.h"

namespace qvcal {

namespace {

// Holds a flag up for as long as it lives.
class TFlagUp {
 public:
  // Restores the value it found, not false, so nested scopes keep an outer flag up. Outer:
  // Was=false, set true; inner: Was=true, restores true; outer exit restores false.
  explicit TFlagUp(bool& Raised) : Flag(Raised), Was(Raised) { Flag = true; }
  ~TFlagUp() { Flag = Was; }
  TFlagUp(const TFlagUp&) = delete;
  TFlagUp& operator=(const TFlagUp&) = delete;

 private:
  bool& Flag;
  bool Was;
};

}  // namespace

TMainFrm::TMainFrm(QWidget* Parent) : TMainFrm(TPortLists{}, Parent) {}

TMainFrm::TMainFrm(const TPortLists& Lists, QWidget* Parent)
    : QWidget(Parent), Sink(this, [this](unsigned Msg, intptr_t WParam, intptr_t LParam) {
        return Form ? Form->HandleMessage(Msg, WParam, LParam) : intptr_t{0};
      }) {
  // The default runs the real dialog; tests replace ExecFileDialog.
  ExecFileDialog = [this](QFileDialog& Dialog) { return RunFileDialog(Dialog); };
  BuildLayout();
  BuildDialogs();
  // The core is made only after the controls and dialogs exist. ConnectControls, which captures
  // Form.get(), must come after this line or it would capture null.
  Form = std::make_unique<TMainForm>(*this, Sink, Lists);
  PointTable = new TPointTable(this, Form->PointTable);
  // Fills the one slot that BuildLayout leaves empty.
  Controls[static_cast<size_t>(TControl::PointTable)] = PointTable;
  PointTable->OnMouseDown = [this](int X, int Y) { Form->TableMouseDown(X, Y); };
  PointTable->OnEditExit = [this] { Form->TableEditExit(); };
  ConnectControls();
  BuildLabButtons();
  // A key held down since before a box opened must not answer it unseen.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    // The filter is parented to the window, so it is deleted with it.
    app->installEventFilter(new THeldKeyFilter(this));
  }
}

TMainFrm::~TMainFrm() {
  Shutdown();
}

QStringList TMainFrm::DefaultPortNames() {
  QStringList names;
  for (const std::string& name : TMainForm::DefaultPortNames()) {
    names << QString::fromStdString(name);
  }
  return names;
}

void TMainFrm::Shutdown() {
  // The lab dialogs follow the core: they go first.
  delete VerifyDialog.data();
  delete JournalDialog.data();
  if (Form) Form->Shutdown();
}

void TMainFrm::closeEvent(QCloseEvent* Event) {
  // The core can refuse the close; the window then stays open and Shutdown is not run.
  if (Form && !Form->CloseQuery()) {
    Event->ignore();
    return;
  }
  Shutdown();
  Event->accept();
}

void TMainFrm::SetText(TControl Control, const std::string& Text) {
  TFlagUp updating(Updating);
  const QString text = QString::fromStdString(Text);
  QWidget* w = Widget(Control);
  // The first matching widget type takes the text. A type not listed gets nothing, and FitText
  // then leaves it alone.
  if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(text);
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    combo->setEditText(text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(text);
  } else if (auto* upDown = qobject_cast<TUpDown*>(w)) {
    // An up-down takes the text as a number; a text that is not a number gives 0.
    upDown->SetPosition(text.toInt());
  }
  // Widens an unwrapped label or a check/radio button if its new caption needs more room.
  FitText(Control);
}

void TMainFrm::SetEnabled(TControl Control, bool Enabled) {
  if (QWidget* w = Widget(Control)) w->setEnabled(Enabled);
}

void TMainFrm::SetChecked(TControl Control, bool Checked) {
  TFlagUp updating(Updating);
  if (auto* button = qobject_cast<QAbstractButton*>(Widget(Control))) button->setChecked(Checked);
}

void TMainFrm::SetVisible(TControl Control, bool Visible) {
  if (QWidget* w = Widget(Control)) w->setVisible(Visible);
}

void TMainFrm::SetItems(TControl Control, const std::vector<std::string>& Items) {
  auto* combo = qobject_cast<QComboBox*>(Widget(Control));
  if (!combo) return;
  TFlagUp updating(Updating);
  // The typed text survives a refill. clear() would empty the edit field, so "COM3" is read first
  // and written back after the new items.
  const QString text = combo->currentText();
  combo->clear();
  for (const std::string& item : Items) combo->addItem(QString::fromStdString(item));
  combo->setEditText(text);
}

void TMainFrm::SetPosition(TControl Control, int Position) {
  TFlagUp updating(Updating);
  // Only the count up-down has a position; any other control is ignored.
  if (Control == TControl::CountControl) CountControl->SetPosition(Position);
}

void TMainFrm::SetTop(TControl Control, int Top) {
  if (QWidget* w = Widget(Control)) w->move(w->x(), Top);
}

void TMainFrm::FocusControl(TControl Control) {
  if (QWidget* w = Widget(Control)) w->setFocus(Qt::OtherFocusReason);
}

void TMainFrm::SetPanelText(int Panel, const std::string& Text) {
  StatusBar->SetPanelText(Panel, QString::fromStdString(Text));
}

void TMainFrm::RepaintLamp() {
  // Repaints panel 1 at once, which calls the status bar's OnDrawPanel with the core's current
  // LampColour.
  StatusBar->Panel(1)->repaint();
}

void TMainFrm::ShowProgress(int Value) {
  // repaint(), unlike update(), paints immediately rather than at the next turn of the event loop.
  ProgressBar->setValue(Value);
  DownloadPanel->repaint();
  repaint();
}

bool TMainFrm::AskYesNo(const std::string& Title, const std::string& Text) {
  QMessageBox box(QMessageBox::Question, QString::fromStdString(Title),
                  QString::fromStdString(Text), QMessageBox::Yes | QMessageBox::No);
  // Any answer but Yes counts as no.
  return box.exec() == QMessageBox::Yes;
}

std::string TMainFrm::RunOpenDialog() {
  return ExecFileDialog(*OpenDialog).toStdString();
}

std::string TMainFrm::RunSaveDialog() {
  return ExecFileDialog(*SaveDialog).toStdString();
}

void TMainFrm::ProcessPendingMessages() {
  QCoreApplication::processEvents();
}

void TMainFrm::PostClose() {
  // A zero-delay timer runs close() only once control is back in the event loop, so closeEvent
  // never runs inside the core's own call.
  QTimer::singleShot(0, this, &QWidget::close);
}

void TMainFrm::RepaintTable(bool Now) {
  if (PointTable) PointTable->RepaintTable(Now);
}

void TMainFrm::ShowEditor(const TRect& Box, const std::string& Text) {
  if (PointTable) PointTable->ShowEditor(Box, Text);
}

void TMainFrm::HideEditor() {
  if (PointTable) PointTable->HideEditor();
}

std::string TMainFrm::EditorText() const {
  return PointTable ? PointTable->EditorText() : std::string();
}

void TMainFrm::ShowErrorBox(const std::string& Text) {
  qvcal::ShowErrorBox(QString::fromStdString(Text));
}

QString TMainFrm::RunFileDialog(QFileDialog& Dialog) {
  // The two file dialogs are owned by the window and reused, so each run starts where the last one
  // left off.
  const bool accepted = Dialog.exec() == QDialog::Accepted;
  // The name field's completion list is a popup window of its own, and Return in the field
  // ends the dialog without closing it: left open, it would take the operator's next click
  // anywhere (a click outside a popup only closes it).
  for (QCompleter* completer : Dialog.findChildren<QCompleter*>()) {
    if (QAbstractItemView* list = completer->popup()) list->hide();
  }
  // Cancel, or acceptance with no selected file, gives an empty name.
  if (!accepted) return QString();
  const QStringList files = Dialog.selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

}  // namespace qvcal
