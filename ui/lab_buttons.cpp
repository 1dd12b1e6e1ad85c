// The main window's lab buttons (form/form_layout.h) and the dialogs they open, each modal to
// the window and gone when closed.
#include <QApplication>
#include <QPushButton>

#include "form/form_layout.h"
#include "form/main_form.h"
#include "ui/journal_dialog.h"
#include "ui/main_frm.h"
#include "ui/transmitter_dialog.h"
#include "ui/verify_dialog.h"

namespace qvcal {

namespace {

// Makes a push button from a layout entry: UTF-8 caption, object name and fixed geometry, owned by
// Parent.
QPushButton* PlaceLabButton(QWidget* Parent, const TLabButton& B) {
  auto* b = new QPushButton(QString::fromUtf8(B.Caption), Parent);
  b->setObjectName(QLatin1String(B.Name));
  b->setGeometry(B.Left, B.Top, B.Width, B.Height);
  return b;
}

// Shows the dialog window-modal without blocking. WA_DeleteOnClose deletes it on close, and the
// window's QPointer then reads null.
template <typename TDialog>
void OpenModal(TDialog* Dialog) {
  Dialog->setAttribute(Qt::WA_DeleteOnClose);
  Dialog->setWindowModality(Qt::WindowModal);
  Dialog->show();
}

}  // namespace

bool TMainFrm::RunTransmitterDialog(TTransmitterDialog& Dialog) {
  // Over the dialog that asked (verification, journal) when one did.
  QWidget* over = QApplication::activeModalWidget();
  // Built on the stack and run with exec, so the call blocks. The result counts as accepted only
  // when both the Qt dialog and the model say so.
  TTransmitterDialogQt d(Dialog, over ? over : this);
  return d.exec() == QDialog::Accepted && Dialog.Accepted();
}

void TMainFrm::BuildLabButtons() {
  TransmitterBtn = PlaceLabButton(this, kTransmitterButton);
  connect(TransmitterBtn, &QPushButton::clicked, this, [this] {
    // No dialog opens without the core or while it is busy.
    if (!Form || Form->Busy()) return;
    TTransmitterDialog model(*Form);
    RunTransmitterDialog(model);
  });
  VerifyBtn = PlaceLabButton(this, kVerifyButton);
  JournalBtn = PlaceLabButton(this, kJournalButton);
  connect(VerifyBtn, &QPushButton::clicked, this, [this] {
    if (!Form || Form->Busy()) return;
    // Each click makes a new dialog; the QPointer tracks only the latest one.
    VerifyDialog = new TVerifyDialogQt(*Form, this);
    OpenModal(VerifyDialog.data());
  });
  connect(JournalBtn, &QPushButton::clicked, this, [this] {
    if (!Form || Form->Busy()) return;
    JournalDialog = new TJournalDialogQt(*Form, this);
    OpenModal(JournalDialog.data());
  });
}

}  // namespace qvcal
