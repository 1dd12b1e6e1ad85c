#include "ui/journal_dialog.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvcal {

namespace {

QString Q(const std::string& Text) {
  return QString::fromStdString(Text);
}

}  // namespace

TJournalDialogQt::TJournalDialogQt(TMainForm& Form, QWidget* Parent)
    : QDialog(Parent), Model(Form) {
  setObjectName(QStringLiteral("JournalDialog"));
  setWindowTitle(Q(TJournalDialog::kTitle));
  Records = new QListWidget;
  Status = new QLabel;
  Status->setWordWrap(true);
  Restore = new QPushButton(Q(TJournalDialog::kRestore));
  RestoreBefore = new QPushButton(Q(TJournalDialog::kRestoreBefore));
  Report = new QPushButton(Q(TJournalDialog::kReport));
  Close = new QPushButton(Q(TJournalDialog::kClose));
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {Restore, RestoreBefore, Report, Close}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  auto* column = new QVBoxLayout(this);
  column->addWidget(Records, 1);
  column->addWidget(Status);
  column->addLayout(buttons);
  resize(620, 380);

  connect(Records, &QListWidget::currentRowChanged, this, [this](int Row) {
    if (!Updating) Model.Select(Row);
  });
  connect(Restore, &QPushButton::clicked, this, [this] { Model.RestoreClick(); });
  connect(RestoreBefore, &QPushButton::clicked, this, [this] { Model.RestoreBeforeClick(); });
  connect(Report, &QPushButton::clicked, this, [this] { Model.ReportClick(); });
  connect(Close, &QPushButton::clicked, this, &QDialog::reject);
  Model.AskReportPath = [this] {
    return QFileDialog::getSaveFileName(this, Q(TJournalDialog::kReport), QString(),
                                        QStringLiteral("PDF (*.pdf);;HTML (*.html)"))
        .toStdString();
  };
  Model.OnChanged = [this] { Refresh(); };
  Refresh();
}

void TJournalDialogQt::Refresh() {
  Updating = true;
  const auto& lines = Model.Lines();
  bool same = Records->count() == static_cast<int>(lines.size());
  for (int i = 0; same && i < Records->count(); ++i) {
    same = Records->item(i)->text() == Q(lines[static_cast<size_t>(i)]);
  }
  if (!same) {
    Records->clear();
    for (const std::string& line : lines) Records->addItem(Q(line));
  }
  Records->setCurrentRow(Model.Selected());
  Updating = false;
  Status->setText(Q(Model.Status()));
  Restore->setEnabled(Model.RestoreEnabled());
  RestoreBefore->setEnabled(Model.RestoreBeforeEnabled());
  Report->setEnabled(Model.ReportEnabled());
}

}  // namespace qvcal
