// The main window's two lab buttons (form/lab_buttons.h) and the dialogs they open, each
// modal to the window and gone when closed.
#include "form/lab_buttons.h"

#include <QPushButton>

#include "form/main_form.h"
#include "ui/journal_dialog.h"
#include "ui/main_frm.h"
#include "ui/verify_dialog.h"

namespace qvcal {

namespace {

QPushButton* PlaceLabButton(QWidget* Parent, const TLabButton& B) {
  auto* b = new QPushButton(QString::fromUtf8(B.Caption), Parent);
  b->setObjectName(QLatin1String(B.Name));
  b->setGeometry(B.Left, B.Top, B.Width, B.Height);
  return b;
}

template <typename TDialog>
void OpenModal(TDialog* Dialog) {
  Dialog->setAttribute(Qt::WA_DeleteOnClose);
  Dialog->setWindowModality(Qt::WindowModal);
  Dialog->show();
}

}  // namespace

void TMainFrm::BuildLabButtons() {
  VerifyBtn = PlaceLabButton(this, kVerifyButton);
  JournalBtn = PlaceLabButton(this, kJournalButton);
  connect(VerifyBtn, &QPushButton::clicked, this, [this] {
    if (!Form || Form->Busy()) return;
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
