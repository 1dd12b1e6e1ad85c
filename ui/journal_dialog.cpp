/*
 * Builds the journal dialog's widgets around a TJournalDialog model made from the main form, and
 * links the two in both directions. Widget signals call the model's Select and click methods. The
 * model's OnChanged callback calls Refresh, which copies the model's lines, selection, history,
 * texts and enabled states back into the widgets. The model also gets AskReportPath, a save dialog
 * over this window. The store field is written from the model only in the constructor and after an
 * apply, so the operator's typing is never overwritten.
 */
#include "ui/journal_dialog.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvcal {

namespace {

// The model's texts are std::string taken as UTF-8; captions and lines all pass through here.
QString Q(const std::string& Text) {
  return QString::fromStdString(Text);
}

}  // namespace

TJournalDialogQt::TJournalDialogQt(TMainForm& Form, QWidget* Parent)
    : QDialog(Parent), Model(Form) {
  setObjectName(QStringLiteral("JournalDialog"));
  setWindowTitle(Q(TJournalDialog::kTitle));
  Heading = new QLabel;
  Heading->setObjectName(QStringLiteral("Heading"));
  Records = new QListWidget;
  Records->setObjectName(QStringLiteral("Records"));
  History = new QListWidget;
  History->setObjectName(QStringLiteral("History"));
  // History is only read, so Refresh can clear and refill it without losing a selection.
  History->setSelectionMode(QAbstractItemView::NoSelection);
  StoreShown = new QLabel;
  StoreShown->setWordWrap(true);
  Store = new QLineEdit;
  Store->setObjectName(QStringLiteral("Store"));
  StoreApply = new QPushButton(Q(TJournalDialog::kStoreApply));
  // Not auto-default: Return typed elsewhere in the dialog does not press it.
  StoreApply->setAutoDefault(false);
  Status = new QLabel;
  Status->setWordWrap(true);
  Restore = new QPushButton(Q(TJournalDialog::kRestore));
  RestoreBefore = new QPushButton(Q(TJournalDialog::kRestoreBefore));
  Report = new QPushButton(Q(TJournalDialog::kReport));
  Close = new QPushButton(Q(TJournalDialog::kClose));
  auto* buttons = new QHBoxLayout;
  // The four action buttons get the same treatment, so Return in the store field triggers none of
  // them.
  for (QPushButton* b : {Restore, RestoreBefore, Report, Close}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  auto* column = new QVBoxLayout(this);
  column->addWidget(Heading);
  // Records gets stretch 2 and History stretch 1: of 300 spare pixels, 200 go to Records and 100
  // to History.
  column->addWidget(Records, 2);
  column->addWidget(new QLabel(Q(TJournalDialog::kHistoryLabel)));
  column->addWidget(History, 1);
  column->addWidget(Status);
  column->addLayout(buttons);
  auto* store = new QHBoxLayout;
  store->addWidget(new QLabel(Q(TJournalDialog::kStoreLabel)));
  store->addWidget(Store, 1);
  store->addWidget(StoreApply);
  column->addLayout(store);
  column->addWidget(StoreShown);
  resize(680, 520);

  // Refresh's setCurrentRow and clear also emit this signal. Updating screens those, so the model
  // is not handed its own selection back as the operator's choice.
  connect(Records, &QListWidget::currentRowChanged, this, [this](int Row) {
    if (!Updating) Model.Select(Row);
  });
  connect(Restore, &QPushButton::clicked, this, [this] { Model.RestoreClick(); });
  connect(RestoreBefore, &QPushButton::clicked, this, [this] { Model.RestoreBeforeClick(); });
  connect(Report, &QPushButton::clicked, this, [this] { Model.ReportClick(); });
  // Close only rejects the dialog; the model is not told.
  connect(Close, &QPushButton::clicked, this, &QDialog::reject);
  connect(StoreApply, &QPushButton::clicked, this, [this] {
    // The model reads the field only here, on Apply. Typing alone changes nothing in the model.
    Model.StoreEdit = Store->text().toStdString();
    Model.ApplyStoreClick();
    Store->setText(Q(Model.StoreEdit));  // as taken: a URL without its password
  });
  // getSaveFileName returns an empty string on cancel, so the model gets "" for no path. Either
  // PDF or HTML may be chosen.
  Model.AskReportPath = [this] {
    return QFileDialog::getSaveFileName(this, Q(TJournalDialog::kReport), QString(),
                                        QStringLiteral("PDF (*.pdf);;HTML (*.html)"))
        .toStdString();
  };
  // Set after the widgets exist, because every model change redraws the whole dialog through
  // Refresh.
  Model.OnChanged = [this] { Refresh(); };
  // Filled once: a refresh never takes what the operator is typing.
  Store->setText(Q(Model.StoreEdit));
  // The first fill; after this, Refresh runs only through OnChanged.
  Refresh();
}

void TJournalDialogQt::Refresh() {
  Updating = true;
  const auto& lines = Model.Lines();
  // Records is rebuilt only when the count or some text differs. With three identical lines no
  // clear happens, and the list keeps its scroll place.
  bool same = Records->count() == static_cast<int>(lines.size());
  for (int i = 0; same && i < Records->count(); ++i) {
    same = Records->item(i)->text() == Q(lines[static_cast<size_t>(i)]);
  }
  if (!same) {
    Records->clear();
    for (const std::string& line : lines) Records->addItem(Q(line));
  }
  // Still inside the Updating window, so the row change this emits is not passed to Model.Select.
  Records->setCurrentRow(Model.Selected());
  Updating = false;
  // History and the labels are rewritten on every refresh; they hold nothing the operator set.
  History->clear();
  for (const std::string& line : Model.History()) History->addItem(Q(line));
  StoreShown->setText(Q(Model.StoreShown()));
  Status->setText(Q(Model.Status()));
  Heading->setText(Q(Model.Heading()));
  // The model alone decides which actions are available.
  Restore->setEnabled(Model.RestoreEnabled());
  RestoreBefore->setEnabled(Model.RestoreBeforeEnabled());
  Report->setEnabled(Model.ReportEnabled());
}

}  // namespace qvcal
