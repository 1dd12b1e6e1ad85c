/*
 * Shows the transmitter dialog's model as a Qt form: six text fields filled from the model, an
 * error label, and Ok and Cancel buttons. Ok copies every field back into the model and closes the
 * dialog only when the model's OkClick accepts. Otherwise the model's error appears under the form
 * and the dialog stays open. Cancel rejects without writing to the model.
 */
#include "ui/transmitter_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

#include "form/input_rules.h"

namespace qvcal {

namespace {

QString Q(const std::string& Text) {
  return QString::fromStdString(Text);
}

// A condition field takes what the window's input rule lets through, a decimal comma as a
// point (form/input_rules.h).
class TConditionValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Checks the text as the rule converts it but leaves Input as typed; Invalid makes the field
  // refuse the keystroke or paste.
  State validate(QString& Input, int&) const override {
    const std::string text = ConditionFieldText(Input.toStdString());
    return FitsConditionField(text) ? Acceptable : Invalid;
  }
};

// The edit is created without a parent; adding it to the dialog's layout puts it under the dialog.
QLineEdit* Field(const char* Name, const std::string& Text, int MaxLength) {
  auto* e = new QLineEdit(Q(Text));
  e->setObjectName(QLatin1String(Name));
  e->setMaxLength(MaxLength);
  return e;
}

}  // namespace

TTransmitterDialogQt::TTransmitterDialogQt(TTransmitterDialog& DialogModel, QWidget* Parent)
    : QDialog(Parent), Model(DialogModel) {
  setObjectName(QStringLiteral("TransmitterDialog"));
  setWindowTitle(Q(TTransmitterDialog::kTitle));
  const int text = TTransmitterDialog::kTextLength;
  Serial = Field("Serial", Model.Serial, text);
  ModelName = Field("Model", Model.Model, text);
  Customer = Field("Customer", Model.Customer, text);
  Operator = Field("Operator", Model.Operator, text);
  Temperature = Field("Temperature", Model.Temperature, kConditionLength);
  Humidity = Field("Humidity", Model.Humidity, kConditionLength);
  for (QLineEdit* e : {Temperature, Humidity}) e->setValidator(new TConditionValidator(e));
  Error = new QLabel;
  Error->setObjectName(QStringLiteral("Error"));
  Error->setWordWrap(true);
  Ok = new QPushButton(Q(TTransmitterDialog::kOk));
  Cancel = new QPushButton(Q(TTransmitterDialog::kCancel));
  // Enter in any field presses Ok; Cancel never becomes the default, even when it has the focus.
  Ok->setDefault(true);
  Cancel->setAutoDefault(false);

  auto* form = new QFormLayout;
  form->addRow(Q(TTransmitterDialog::kSerialLabel), Serial);
  form->addRow(Q(TTransmitterDialog::kModelLabel), ModelName);
  form->addRow(Q(TTransmitterDialog::kCustomerLabel), Customer);
  form->addRow(Q(TTransmitterDialog::kOperatorLabel), Operator);
  form->addRow(Q(TTransmitterDialog::kTemperatureLabel), Temperature);
  form->addRow(Q(TTransmitterDialog::kHumidityLabel), Humidity);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Ok);
  buttons->addWidget(Cancel);
  auto* column = new QVBoxLayout(this);
  column->addLayout(form);
  column->addWidget(Error);
  column->addLayout(buttons);

  // Ok goes through OkClicked rather than accept, so the model can keep the dialog open.
  connect(Ok, &QPushButton::clicked, this, [this] { OkClicked(); });
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// All six fields are copied before OkClick so the model checks them together; on failure, the
// copied values stay in the model.
void TTransmitterDialogQt::OkClicked() {
  Model.Serial = Serial->text().toStdString();
  Model.Model = ModelName->text().toStdString();
  Model.Customer = Customer->text().toStdString();
  Model.Operator = Operator->text().toStdString();
  Model.Temperature = Temperature->text().toStdString();
  Model.Humidity = Humidity->text().toStdString();
  if (Model.OkClick()) {
    accept();
    return;
  }
  Error->setText(Q(Model.Error()));
}

}  // namespace qvcal
