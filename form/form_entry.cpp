// The transmitter's entry in the window (form/transmitter_dialog.h): when it holds, when it is
// cleared; and the window's setting of where the records are kept.
#include "form/main_form.h"
#include "journal/journal_file.h"
#include "journal/sql_connection.h"

namespace qvcal {

std::string TMainForm::UnitKey() const {
  const int family = Family();
  return family == 0 ? "" : std::to_string(family) + ":" + (family == 1 ? Ident : "");
}

void TMainForm::SetEntry(const TTransmitterEntry& Entry) {
  EntryNow = Entry;
  EntryUnit = Connected ? UnitKey() : "";
}

bool TMainForm::EnsureSerial() {
  if (!EntryNow.Serial.empty()) return true;
  TTransmitterDialog dialog(*this);
  return View.RunTransmitterDialog(dialog) && dialog.Accepted() && !EntryNow.Serial.empty();
}

void TMainForm::EntryConnected() {
  const std::string unit = UnitKey();
  if (EntryUnit.empty()) {
    EntryUnit = unit;
  } else if (EntryUnit != unit) {
    ClearEntry();
    EntryUnit = unit;
  }
}

void TMainForm::ClearEntry() {
  TTransmitterEntry cleared;
  cleared.Operator = EntryNow.Operator;
  EntryNow = cleared;
  EntryUnit.clear();
}

void TMainForm::SetRecordsSetting(const std::string& Where) {
  RecordsWhere = journal::IsPostgresUrl(Where) ? journal::UrlDroppingPassword(Where) : Where;
  journal::SetConfiguredStore(RecordsWhere);
}

}  // namespace qvcal
