// The window's controls: places, sizes, texts, fonts, masks, ranges and the tab order.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QValidator>
#include <algorithm>
#include <array>
#include <utility>

#include "form/form_layout.h"
#include "form/input_rules.h"
#include "form/main_form.h"
#include "ui/main_frm.h"
#include "ui/status_bar.h"
#include "ui/ui_style.h"
#include "ui/up_down.h"

namespace qvcal {

namespace {

template <typename T>
T* Place(QWidget* Parent, TControl Control) {
  const TControlDesign& d = ControlDesign(Control);
  auto* w = new T(Parent);
  w->setObjectName(QLatin1String(ControlName(Control)));
  w->setGeometry(d.Place.Left, d.Place.Top, d.Place.Width(), d.Place.Height());
  if (d.FontHeight != kDefaultFontHeight || d.Bold) w->setFont(UiFont(d.FontHeight, d.Bold));
  return w;
}

// Layout captions are UTF-8.
QString Caption(TControl Control) {
  return QString::fromUtf8(ControlDesign(Control).Caption);
}

QLabel* PlaceLabel(QWidget* Parent, TControl Control) {
  auto* l = Place<QLabel>(Parent, Control);
  l->setText(Caption(Control));
  return l;
}

// A heading above a column of the point table: centred, wrapped, a flat line on its left,
// top and right edges, opaque.
QLabel* PlaceHeading(QWidget* Parent, TControl Control) {
  auto* l = PlaceLabel(Parent, Control);
  l->setAlignment(Qt::AlignCenter);
  l->setWordWrap(true);
  l->setAutoFillBackground(true);
  l->setStyleSheet(
      QStringLiteral("QLabel { border: 1px solid rgb(160, 160, 160); "
                     "border-bottom: none; }"));
  return l;
}

// For any button type: the design place plus its caption.
template <typename T>
T* PlaceButton(QWidget* Parent, TControl Control) {
  auto* b = Place<T>(Parent, Control);
  b->setText(Caption(Control));
  return b;
}

// The maximum load field takes what the window's input rule lets through, a decimal comma as
// a point (form/input_rules.h).
class TMaxLoadValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Rewrites the input through MaxLoadFieldText, then only accepts or refuses it. There is no
  // Intermediate state, and QLineEdit refuses an edit that yields Invalid, so every partial entry
  // must itself pass FitsMaxLoadField. The cursor position is left untouched.
  State validate(QString& Input, int&) const override {
    Input = QString::fromStdString(MaxLoadFieldText(Input.toStdString()));
    return FitsMaxLoadField(Input.toStdString()) ? Acceptable : Invalid;
  }
};

// The 32 x 32 picture beside the range buttons: a dial with its needle.
QPixmap DialPicture() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 40, 90), 2));
  p.setBrush(QColor(250, 250, 235));
  // The face is a 28-pixel circle inset 2 pixels from each edge of the 32-pixel square.
  p.drawEllipse(QRectF(2, 2, 28, 28));
  p.setPen(QPen(QColor(40, 40, 90), 1));
  // Seven ticks, at -135, -90, -45, 0, 45, 90 and 135 degrees about the centre (16, 16), each
  // running from radius 9 to radius 12.
  for (int i = 0; i <= 6; ++i) {
    p.save();
    p.translate(16, 16);
    p.rotate(-135 + i * 45);
    p.drawLine(QPointF(0, -12), QPointF(0, -9));
    p.restore();
  }
  p.setPen(QPen(QColor(200, 0, 0), 2));
  // The red needle runs from the centre up and to the right; a 2.5-pixel hub covers its root.
  p.drawLine(QPointF(16, 16), QPointF(24, 9));
  p.setBrush(QColor(40, 40, 90));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(16, 16), 2.5, 2.5);
  return pixmap;
}

}  // namespace

void TMainFrm::BuildLayout() {
  setObjectName(QStringLiteral("MainFrm"));
  setWindowTitle(QString::fromUtf8(TMainForm::kCaption));
  // A fixed frame with minimise and close buttons but no maximise button.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  // The window cannot be resized; every place in the layout table is an absolute pixel position.
  setFixedSize(kClientWidth, kClientHeight);
  QPalette pal = palette();
  // The window and button backgrounds share one colour.
  pal.setColor(QPalette::Window, QtColour(clBtnFace));
  pal.setColor(QPalette::Button, QtColour(clBtnFace));
  // Black texts, grey while disabled: a disabled label must not look usable.
  pal.setColor(QPalette::Active, QPalette::WindowText, Qt::black);
  pal.setColor(QPalette::Inactive, QPalette::WindowText, Qt::black);
  pal.setColor(QPalette::Disabled, QPalette::WindowText, QtColour(clGray));
  pal.setColor(QPalette::Disabled, QPalette::Text, QtColour(clGray));
  pal.setColor(QPalette::Disabled, QPalette::ButtonText, QtColour(clGray));
  setPalette(pal);
  setAutoFillBackground(true);
  // The base font that Place leaves in force for every control with default size and weight.
  setFont(UiFont(kDefaultFontHeight));

  StaticText1 = PlaceHeading(this, TControl::StaticText1);
  StaticText2 = PlaceHeading(this, TControl::StaticText2);

  StatusBar = Place<TStatusBar>(this, TControl::StatusBar);
  // Only panel 1, the lamp, is painted here, and only once the core exists; it takes the core's
  // LampColour on every paint.
  StatusBar->OnDrawPanel = [this](QPainter& Painter, int Panel, const QRect& Rect) {
    if (Panel == 1 && Form) Painter.fillRect(Rect, QtColour(Form->LampColour()));
  };

  Panel3 = Place<QWidget>(this, TControl::Panel3);
  // Panel1 sits inside Panel3, so its children's places count from Panel1 within Panel3.
  Panel1 = Place<QWidget>(Panel3, TControl::Panel1);
  Label1 = PlaceLabel(Panel1, TControl::Label1);
  Label2 = PlaceLabel(Panel1, TControl::Label2);
  StressEdit = Place<QLineEdit>(Panel1, TControl::StressEdit);
  // The length cap and the validator together bound what the operator can type.
  StressEdit->setMaxLength(kMaxLoadLength);
  StressEdit->setValidator(new TMaxLoadValidator(StressEdit));
  StressEdit->setText(Caption(TControl::StressEdit));
  CountEdit = Place<QLineEdit>(Panel1, TControl::CountEdit);
  CountEdit->setMaxLength(kCountLength);
  // Read-only: the count changes through CountControl's arrows, not by typing.
  CountEdit->setReadOnly(true);
  // Built directly rather than through Place because its constructor takes the range (kCountMin to
  // kCountMax, starting at kInitialCount). It therefore gets a name and a place but no design
  // font.
  CountControl = new TUpDown(Panel1, kCountMin, kCountMax, TMainForm::kInitialCount);
  CountControl->setObjectName(QLatin1String(ControlName(TControl::CountControl)));
  const TRect& upDown = ControlDesign(TControl::CountControl).Place;
  CountControl->setGeometry(upDown.Left, upDown.Top, upDown.Width(), upDown.Height());
  CountControl->Associate(CountEdit);

  ConBtn = PlaceButton<QToolButton>(Panel3, TControl::ConBtn);
  ConBtn->setCheckable(true);
  ConBtn->setFocusPolicy(Qt::NoFocus);  // a speed button: pressed, never focused
  SetPortBox = PlaceButton<QCheckBox>(Panel3, TControl::SetPortBox);
  SetPortEdt = Place<QComboBox>(Panel3, TControl::SetPortEdt);
  SetPortEdt->setEditable(true);
  // NoInsert: a typed port name stays in the edit field and never joins the drop-down list.
  SetPortEdt->setInsertPolicy(QComboBox::NoInsert);
  // The core fills the list with the machine's ports; until then it holds the first name.
  SetPortEdt->addItems(DefaultPortNames());
  SetPortEdt->setCurrentIndex(0);
  // Hidden at start; the core shows it through SetVisible.
  SetPortEdt->hide();

  Panel2 = Place<QWidget>(Panel3, TControl::Panel2);
  Label3 = PlaceLabel(Panel2, TControl::Label3);
  InDataStatic = PlaceLabel(Panel2, TControl::InDataStatic);
  // Framed, so FitText leaves this label at its design width.
  InDataStatic->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  InDataStatic->setAlignment(Qt::AlignCenter);

  RadioButton1 = PlaceButton<QRadioButton>(Panel3, TControl::RadioButton1);
  // Both radio buttons have Panel3 as parent, so Qt's auto-exclusivity makes them one group;
  // checking one unchecks the other.
  Mode24 = PlaceButton<QRadioButton>(Panel3, TControl::Mode24);
  Mode24->setChecked(true);
  Image1 = Place<QLabel>(Panel3, TControl::Image1);
  Image1->setPixmap(DialPicture());
  // The same drawing doubles as the window icon.
  setWindowIcon(QIcon(DialPicture()));

  DownloadPanel = Place<QWidget>(Panel3, TControl::DownloadPanel);
  Label4 = PlaceLabel(DownloadPanel, TControl::Label4);
  ProgressBar = Place<QProgressBar>(DownloadPanel, TControl::ProgressBar);
  // The core's progress values run from 0 to kProgressMax; no percentage text is drawn.
  ProgressBar->setRange(0, TMainForm::kProgressMax);
  ProgressBar->setValue(0);
  ProgressBar->setTextVisible(false);

  Download = PlaceButton<QPushButton>(Panel3, TControl::Download);
  EraseTable = PlaceButton<QPushButton>(Panel3, TControl::EraseTable);
  SetNull = PlaceButton<QPushButton>(Panel3, TControl::SetNull);
  ResetNull = PlaceButton<QPushButton>(Panel3, TControl::ResetNull);
  LoadBtn = PlaceButton<QPushButton>(Panel3, TControl::LoadBtn);
  SaveBtn = PlaceButton<QPushButton>(Panel3, TControl::SaveBtn);
  FitTexts();

  // Tab order: the settings, then the buttons in the order the operator works, the port last.
  const QList<QWidget*> chain{StressEdit, CountEdit,  CountControl, Download, SetNull,
                              ResetNull,  EraseTable, RadioButton1, Mode24,   SaveBtn,
                              LoadBtn,    SetPortBox, SetPortEdt};
  // Links each widget to the next: 13 widgets, 12 setTabOrder calls.
  for (int i = 0; i + 1 < chain.size(); ++i) setTabOrder(chain[i], chain[i + 1]);

  // The size must match the entries. A missing entry would leave a value-initialized pair with a
  // null widget, which the loop below would store into slot 0.
  const std::array<std::pair<TControl, QWidget*>, kControlCount - 1> named{{
      {TControl::StaticText1, StaticText1},
      {TControl::StaticText2, StaticText2},
      {TControl::StatusBar, StatusBar},
      {TControl::Panel3, Panel3},
      {TControl::Panel1, Panel1},
      {TControl::Label1, Label1},
      {TControl::Label2, Label2},
      {TControl::StressEdit, StressEdit},
      {TControl::CountEdit, CountEdit},
      {TControl::CountControl, CountControl},
      {TControl::ConBtn, ConBtn},
      {TControl::SetPortBox, SetPortBox},
      {TControl::SetPortEdt, SetPortEdt},
      {TControl::Panel2, Panel2},
      {TControl::Label3, Label3},
      {TControl::InDataStatic, InDataStatic},
      {TControl::RadioButton1, RadioButton1},
      {TControl::Mode24, Mode24},
      {TControl::Image1, Image1},
      {TControl::DownloadPanel, DownloadPanel},
      {TControl::Label4, Label4},
      {TControl::ProgressBar, ProgressBar},
      {TControl::Download, Download},
      {TControl::EraseTable, EraseTable},
      {TControl::SetNull, SetNull},
      {TControl::ResetNull, ResetNull},
      {TControl::LoadBtn, LoadBtn},
      {TControl::SaveBtn, SaveBtn},
  }};
  // The point table comes with the core, whose rows it shows.
  for (const auto& [control, widget] : named) Controls[static_cast<size_t>(control)] = widget;
}

// Only unwrapped, unframed labels and check or radio buttons are fitted; anything else keeps its
// size. The width comes from FittedWidth using the design width, the text's advance in the
// widget's own font, and a margin. It is then capped at the parent's right edge: at x = 200 in a
// 400-pixel parent, at most 200.
void TMainFrm::FitText(TControl Control) {
  QWidget* w = Widget(Control);
  // A control with no widget, or one without a parent, has nothing to measure against.
  if (!w || !w->parentWidget()) return;
  QString text;
  int margin = 0;
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (label->wordWrap() || label->frameStyle() != QFrame::NoFrame) return;
    text = label->text();
    // A two-pixel allowance for a label's text.
    margin = 2;
  } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
    text = static_cast<QAbstractButton*>(w)->text();
    // The check mark or the radio circle and its spacing, as the style draws them.
    margin = w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
             w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w) + 4;
  } else {
    return;
  }
  const int design = ControlDesign(Control).Place.Width();
  int width = FittedWidth(design, w->fontMetrics().horizontalAdvance(text), margin);
  width = std::min(width, w->parentWidget()->width() - w->x());
  // Resized only when the width actually changes.
  if (width != w->width()) w->resize(width, w->height());
}

void TMainFrm::FitTexts() {
  // Visits every TControl slot in turn; an empty slot returns at once.
  for (int i = 0; i < kControlCount; ++i) FitText(static_cast<TControl>(i));
}

void TMainFrm::ConnectControls() {
  // A raw pointer to the core, valid for as long as Form holds it; the lambdas are disconnected
  // when the window, their context, is destroyed.
  TMainForm* form = Form.get();
  // textChanged also fires for setText, so SetText's raised Updating keeps the core from hearing
  // its own text back.
  connect(StressEdit, &QLineEdit::textChanged, this, [this, form] {
    if (!Updating) form->StressEditChange(StressEdit->text().toStdString());
  });
  // Passes the position the arrows have just set.
  connect(CountControl, &TUpDown::Clicked, this,
          [this, form] { form->CountControlClick(CountControl->Position()); });
  // clicked is emitted only by the operator's press, never by setChecked, so this handler and
  // SetPortBox's need no Updating check.
  connect(ConBtn, &QToolButton::clicked, this,
          [this, form] { form->ConBtnClick(ConBtn->isChecked()); });
  connect(SetPortBox, &QCheckBox::clicked, this,
          [this, form] { form->SetPortBoxClick(SetPortBox->isChecked()); });
  // editTextChanged also fires on setEditText and on clear, as SetItems and SetText use them;
  // those run with Updating raised.
  connect(SetPortEdt, &QComboBox::editTextChanged, this, [this, form](const QString& Text) {
    if (!Updating) form->SetPortEdtChange(Text.toStdString());
  });
  // Only Mode24 is connected. Checking RadioButton1 unchecks Mode24, which arrives here as
  // ModeClick(false).
  connect(Mode24, &QRadioButton::toggled, this, [this, form](bool Checked) {
    if (!Updating) form->ModeClick(Checked);
  });
  // Plain buttons report no state; the core reads what it needs.
  connect(Download, &QPushButton::clicked, this, [form] { form->DownloadClick(); });
  connect(EraseTable, &QPushButton::clicked, this, [form] { form->EraseTableClick(); });
  connect(SetNull, &QPushButton::clicked, this, [form] { form->SetNullClick(); });
  connect(ResetNull, &QPushButton::clicked, this, [form] { form->ResetNullClick(); });
  connect(LoadBtn, &QPushButton::clicked, this, [form] { form->LoadBtnClick(); });
  connect(SaveBtn, &QPushButton::clicked, this, [form] { form->SaveBtnClick(); });
}

void TMainFrm::BuildDialogs() {
  // Both dialogs show only calibration tables (*.trr).
  const QString filter = QStringLiteral("Таблица калибровки (*.trr)");
  OpenDialog = new QFileDialog(this);
  OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
  OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog->setFileMode(QFileDialog::ExistingFile);
  OpenDialog->setNameFilter(filter);
  // A name typed without an extension gets .trr added: "table" becomes "table.trr".
  OpenDialog->setDefaultSuffix(QStringLiteral("trr"));
  SaveDialog = new QFileDialog(this);
  SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
  SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog->setFileMode(QFileDialog::AnyFile);
  SaveDialog->setNameFilter(filter);
  SaveDialog->setDefaultSuffix(QStringLiteral("trr"));
  // The form core asks before an existing file is replaced (the same question in every window).
  SaveDialog->setOption(QFileDialog::DontConfirmOverwrite, true);
  // The save dialog starts at the name "QV", saved as "QV.trr" unless the operator changes it.
  SaveDialog->selectFile(QStringLiteral("QV"));
}

}  // namespace qvcal
