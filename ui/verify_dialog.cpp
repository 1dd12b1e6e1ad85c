/*
 * Builds the Qt verification dialog over a TVerifyDialog model. The widgets start from the model's
 * fields, every edit and radio change is written straight back into the model, and the Start,
 * Confirm and Stop buttons call the model's click handlers. The model calls back through
 * OnChanged, and Refresh then redraws the enabled states, prompt, verdict and point list from the
 * model. Close rejects the dialog and is disabled while a run is in progress.
 */
#include "ui/verify_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qvcal {

namespace {

QString Q(const std::string& Text) {
  return QString::fromStdString(Text);
}

}  // namespace

TVerifyDialogQt::TVerifyDialogQt(TMainForm& Form, QWidget* Parent) : QDialog(Parent), Model(Form) {
  setObjectName(QStringLiteral("VerifyDialog"));
  setWindowTitle(Q(TVerifyDialog::kTitle));
  auto* grid = new QGridLayout;
  AsFound = new QRadioButton(Q(TVerifyDialog::kAsFound));
  AsLeft = new QRadioButton(Q(TVerifyDialog::kAsLeft));
  (Model.AsFound ? AsFound : AsLeft)->setChecked(true);
  auto* runs = new QHBoxLayout;
  runs->addWidget(AsFound);
  runs->addWidget(AsLeft);
  grid->addWidget(new QLabel(Q(TVerifyDialog::kRunLabel)), 0, 0);
  grid->addLayout(runs, 0, 1);
  Cycles = new QLineEdit(Q(Model.CyclesText));
  Tolerance = new QLineEdit(Q(Model.ToleranceText));
  Command = new QLineEdit(Q(Model.LoadCommand));
  grid->addWidget(new QLabel(Q(TVerifyDialog::kCyclesLabel)), 1, 0);
  grid->addWidget(Cycles, 1, 1);
  grid->addWidget(new QLabel(Q(TVerifyDialog::kToleranceLabel)), 2, 0);
  grid->addWidget(Tolerance, 2, 1);
  grid->addWidget(new QLabel(Q(TVerifyDialog::kCommandLabel)), 3, 0);
  grid->addWidget(Command, 3, 1);
  Meter = new QLineEdit(Q(Model.MeterAddress));
  grid->addWidget(new QLabel(Q(TVerifyDialog::kMeterLabel)), 4, 0);
  grid->addWidget(Meter, 4, 1);
  Prompt = new QLabel;
  Prompt->setWordWrap(true);
  Prompt->setMinimumHeight(36);
  Points = new QListWidget;
  Verdict = new QLabel;
  Verdict->setWordWrap(true);
  Start = new QPushButton(Q(TVerifyDialog::kStart));
  Confirm = new QPushButton(Q(TVerifyDialog::kConfirm));
  Stop = new QPushButton(Q(TVerifyDialog::kStop));
  Close = new QPushButton(Q(TVerifyDialog::kClose));
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {Start, Confirm, Stop, Close}) {
    // With auto-default off on every button, Return in one of the edits does not press one of
    // them.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  auto* column = new QVBoxLayout(this);
  column->addLayout(grid);
  column->addWidget(Prompt);
  // Only the point list stretches, so it takes any extra height when the dialog grows.
  column->addWidget(Points, 1);
  column->addWidget(Verdict);
  column->addLayout(buttons);
  resize(600, 450);

  // Watching AsFound alone covers both radios, because checking AsLeft unchecks AsFound and fires
  // this handler with false.
  connect(AsFound, &QRadioButton::toggled, this, [this](bool On) { Model.AsFound = On; });
  connect(Cycles, &QLineEdit::textChanged, this,
          [this](const QString& T) { Model.CyclesText = T.toStdString(); });
  connect(Tolerance, &QLineEdit::textChanged, this,
          [this](const QString& T) { Model.ToleranceText = T.toStdString(); });
  connect(Command, &QLineEdit::textChanged, this,
          [this](const QString& T) { Model.LoadCommand = T.toStdString(); });
  connect(Meter, &QLineEdit::textChanged, this,
          [this](const QString& T) { Model.MeterAddress = T.toStdString(); });
  connect(Start, &QPushButton::clicked, this, [this] { Model.StartClick(); });
  connect(Confirm, &QPushButton::clicked, this, [this] { Model.ConfirmClick(); });
  connect(Stop, &QPushButton::clicked, this, [this] { Model.StopClick(); });
  connect(Close, &QPushButton::clicked, this, &QDialog::reject);
  // The callback is set only after every widget exists, because Refresh touches all of them; the
  // call below draws the initial state.
  Model.OnChanged = [this] { Refresh(); };
  Refresh();
}

void TVerifyDialogQt::Refresh() {
  for (QWidget* w :
       std::initializer_list<QWidget*>{AsFound, AsLeft, Cycles, Tolerance, Command, Meter}) {
    // The run settings are enabled or disabled together, following the model's single
    // SettingsEnabled answer.
    w->setEnabled(Model.SettingsEnabled());
  }
  Start->setEnabled(Model.StartEnabled());
  Confirm->setEnabled(Model.ConfirmEnabled());
  Stop->setEnabled(Model.StopEnabled());
  Close->setEnabled(!Model.Running());
  Prompt->setText(Q(Model.Prompt()));
  Verdict->setText(Q(Model.Verdict()));
  const auto& lines = Model.Lines();
  if (Points->count() > static_cast<int>(lines.size())) Points->clear();
  for (size_t i = static_cast<size_t>(Points->count()); i < lines.size(); ++i) {
    Points->addItem(Q(lines[i]));
  }
  // Keeps the newest point in view.
  if (Points->count() > 0) Points->scrollToBottom();
}

}  // namespace qvcal
