/*
 * Builds the transmitter dialog from a table of labelled edit fields tied to the model's strings,
 * then runs its own message loop until OnClosed marks it closed. Command routes OK to Accept,
 * which copies the fields into the model for OkClick to judge, and Cancel to Close. Each change to
 * the temperature or humidity field is checked against its input rule.
 */
#include "win32/transmitter_dialog.h"

#include "form/input_rules.h"

namespace qvcal::win32 {

namespace {

constexpr int kLabelWidth = 130, kEditLeft = 150, kEditWidth = 200, kRow = 30, kTop = 12;

}  // namespace

TTransmitterWindow::TTransmitterWindow(HWND OwnerWnd, TDpiScale OwnerScale,
                                       TTransmitterDialog& DialogModel)
    : TLabWindow(OwnerWnd, OwnerScale, TTransmitterDialog::kTitle, 360, 258), Model(DialogModel) {
  const struct {
    int Id;
    const char* Label;
    std::string* Text;
    int Length;
  } fields[] = {
      {kSerial, TTransmitterDialog::kSerialLabel, &Model.Serial, TTransmitterDialog::kTextLength},
      {kModel, TTransmitterDialog::kModelLabel, &Model.Model, TTransmitterDialog::kTextLength},
      {kCustomer, TTransmitterDialog::kCustomerLabel, &Model.Customer,
       TTransmitterDialog::kTextLength},
      {kOperator, TTransmitterDialog::kOperatorLabel, &Model.Operator,
       TTransmitterDialog::kTextLength},
      {kTemperature, TTransmitterDialog::kTemperatureLabel, &Model.Temperature, kConditionLength},
      {kHumidity, TTransmitterDialog::kHumidityLabel, &Model.Humidity, kConditionLength},
  };
  // Each row is a label with id kFirstLabel plus the field's id (kSerial 10 gives 40) and an edit.
  // The rows start at 12 and are 30 apart, so after six rows top is 192, with the error line there
  // and the buttons at 218.
  int top = kTop;
  for (const auto& f : fields) {
    Add(kFirstLabel + f.Id, L"STATIC", f.Label, SS_LEFT | SS_NOPREFIX, 10, top + 3, kLabelWidth,
        16);
    const HWND edit = Add(f.Id, L"EDIT", *f.Text, WS_TABSTOP | ES_AUTOHSCROLL, kEditLeft, top,
                          kEditWidth, 22, WS_EX_CLIENTEDGE);
    SendMessageW(edit, EM_LIMITTEXT, static_cast<WPARAM>(f.Length), 0);
    top += kRow;
  }
  // Seeded with the model's starting values, so the first rejected edit falls back to them.
  Fitting[0] = Model.Temperature;
  Fitting[1] = Model.Humidity;
  Add(kError, L"STATIC", "", SS_LEFT | SS_NOPREFIX, 10, top, 340, 20);
  Add(kOk, L"BUTTON", TTransmitterDialog::kOk, WS_TABSTOP | BS_DEFPUSHBUTTON, 170, top + 26, 85,
      26);
  Add(kCancel, L"BUTTON", TTransmitterDialog::kCancel, WS_TABSTOP | BS_PUSHBUTTON, 265, top + 26,
      85, 26);
  OnClosed = [this] { Closed = true; };
  Open();
  SetFocus(Control(kSerial));
}

bool TTransmitterWindow::RunModal() {
  MSG msg;
  while (!Closed) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      // The program is ending: the quit goes on to the main loop.
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // IsDialogMessageW gives Tab navigation and turns Enter and Escape into IDOK and IDCANCEL.
    if (Handle() && IsDialogMessageW(Handle(), &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return Model.Accepted();
}

void TTransmitterWindow::Command(int Id, int Code) {
  switch (Id) {
    case kOk:
      if (Code == BN_CLICKED) Accept();
      break;
    case kCancel:
      if (Code == BN_CLICKED) Close();
      break;
    case kTemperature:
    case kHumidity:
      if (Code == EN_CHANGE) KeepFitting(Id);
      break;
    default:
      break;
  }
}

void TTransmitterWindow::KeepFitting(int Id) {
  std::string& kept = Fitting[Id == kTemperature ? 0 : 1];
  const std::string text = Text(Id);
  // If the new text fits, it becomes the kept text. Otherwise the field gets the kept text back
  // with the caret at its end: with 21 kept, a rejected edit shows 21 again with the caret at
  // position 2.
  if (FitsConditionField(ConditionFieldText(text))) {
    kept = text;
    return;
  }
  SetText(Id, kept);
  const auto end = static_cast<WPARAM>(kept.size());
  SendMessageW(Control(Id), EM_SETSEL, end, static_cast<LPARAM>(end));
}

void TTransmitterWindow::Accept() {
  Model.Serial = Text(kSerial);
  Model.Model = Text(kModel);
  Model.Customer = Text(kCustomer);
  Model.Operator = Text(kOperator);
  Model.Temperature = Text(kTemperature);
  Model.Humidity = Text(kHumidity);
  // OkClick judges the copied fields; only on success does the dialog close.
  if (Model.OkClick()) {
    Close();
    return;
  }
  SetText(kError, Model.Error());
  // The field to mend gets the focus.
  const std::string& error = Model.Error();
  SetFocus(Control(error == TTransmitterDialog::kBadTemperature ? kTemperature
                   : error == TTransmitterDialog::kBadHumidity  ? kHumidity
                                                                : kSerial));
}

}  // namespace qvcal::win32
