// The journal dialog on Windows: draws form/journal_dialog.h's model and forwards the
// operator's input to it; nothing else.
#pragma once

#include "form/journal_dialog.h"
#include "win32/lab_window.h"

namespace qvcal::win32 {

class TJournalWindow : public TLabWindow {
 public:
  enum : int {
    kRecords = 10,
    kStatus,
    kRestore,
    kRestoreBefore,
    kReport,
    kClose,
    kHeading,
    kHistoryLabel,
    kHistory,
    kStoreLabel,
    kStore,
    kStoreApply,
    kStoreShown
  };

  TJournalWindow(HWND Parent, TDpiScale ParentScale, TMainForm& Form);

  TJournalDialog Model;

 protected:
  void Command(int Id, int Code) override;

 private:
  void Refresh();
  std::string AskReportPath();
};

}  // namespace qvcal::win32
