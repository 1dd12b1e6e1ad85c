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
#include <QToolButton>
#include <array>
#include <utility>

#include "ui/main_frm.h"
#include "ui/status_bar.h"
#include "ui/ui_style.h"
#include "ui/up_down.h"

namespace qvcal {

namespace {

template <typename T>
T* Place(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height) {
  auto* w = new T(Parent);
  w->setObjectName(QLatin1String(Name));
  w->setGeometry(Left, Top, Width, Height);
  return w;
}

QWidget* PlacePanel(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height) {
  return Place<QWidget>(Parent, Name, Left, Top, Width, Height);
}

QLabel* PlaceLabel(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height,
                   const QString& Text) {
  auto* l = Place<QLabel>(Parent, Name, Left, Top, Width, Height);
  l->setText(Text);
  return l;
}

// A heading above a column of the point table: centred, wrapped, a flat line on its left,
// top and right edges, opaque.
QLabel* PlaceHeading(QWidget* Parent, const char* Name, int Left, const QString& Text, int Width) {
  auto* l = PlaceLabel(Parent, Name, Left, 5, Width, 25, Text);
  l->setAlignment(Qt::AlignCenter);
  l->setWordWrap(true);
  l->setFont(UiFont(10));
  l->setAutoFillBackground(true);
  l->setStyleSheet(
      QStringLiteral("QLabel { border: 1px solid rgb(160, 160, 160); "
                     "border-bottom: none; }"));
  return l;
}

QPushButton* PlaceButton(QWidget* Parent, const char* Name, int Top, const QString& Text,
                         bool Bold = false) {
  auto* b = Place<QPushButton>(Parent, Name, 9, Top, 176, 22);
  b->setText(Text);
  if (Bold) b->setFont(UiFont(11, true));
  return b;
}

// The 32 x 32 picture beside the range buttons: a dial with its needle.
QPixmap DialPicture() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 40, 90), 2));
  p.setBrush(QColor(250, 250, 235));
  p.drawEllipse(QRectF(2, 2, 28, 28));
  p.setPen(QPen(QColor(40, 40, 90), 1));
  for (int i = 0; i <= 6; ++i) {
    p.save();
    p.translate(16, 16);
    p.rotate(-135 + i * 45);
    p.drawLine(QPointF(0, -12), QPointF(0, -9));
    p.restore();
  }
  p.setPen(QPen(QColor(200, 0, 0), 2));
  p.drawLine(QPointF(16, 16), QPointF(24, 9));
  p.setBrush(QColor(40, 40, 90));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(16, 16), 2.5, 2.5);
  return pixmap;
}

}  // namespace

void TMainFrm::BuildLayout() {
  setObjectName(QStringLiteral("MainFrm"));
  setWindowTitle(QStringLiteral("Калибровка QV v2.2"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(432, 608);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QtColour(clBtnFace));
  pal.setColor(QPalette::Button, QtColour(clBtnFace));
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);
  setFont(UiFont(11));

  StaticText1 = PlaceHeading(this, "StaticText1", 9, QStringLiteral("Силозадающая установка"), 80);
  StaticText2 = PlaceHeading(this, "StaticText2", 93, QStringLiteral("Выходной ток"), 72);

  StatusBar = Place<TStatusBar>(this, "StatusBar", 0, 589, 432, 19);
  StatusBar->OnDrawPanel = [this](QPainter& Painter, int Panel, const QRect& Rect) {
    if (Panel == 1 && Form) Painter.fillRect(Rect, QtColour(Form->LampColour()));
  };

  Panel3 = PlacePanel(this, "Panel3", 203, 24, 221, 537);
  Panel1 = PlacePanel(Panel3, "Panel1", 9, 5, 200, 65);
  Label1 = PlaceLabel(Panel1, "Label1", 24, 11, 78, 13, QStringLiteral("Макс. нагрузка"));
  Label2 = PlaceLabel(Panel1, "Label2", 24, 36, 68, 13, QStringLiteral("Кол-во точек"));
  StressEdit = Place<QLineEdit>(Panel1, "StressEdit", 122, 8, 56, 21);
  // Two digits, ".", two digits; all but the second digit may stay blank.
  StressEdit->setInputMask(QStringLiteral("09\\.00;_"));
  StressEdit->setText(QStringLiteral("20.00"));
  CountEdit = Place<QLineEdit>(Panel1, "CountEdit", 122, 35, 41, 21);
  CountEdit->setInputMask(QStringLiteral("09; "));
  CountEdit->setReadOnly(true);
  CountControl = new TUpDown(Panel1, 1, 30, 5);
  CountControl->setObjectName(QStringLiteral("CountControl"));
  CountControl->setGeometry(163, 35, 15, 21);
  CountControl->Associate(CountEdit);

  ConBtn = Place<QToolButton>(Panel3, "ConBtn", 129, 96, 81, 21);
  ConBtn->setText(QStringLiteral("Связь"));
  ConBtn->setCheckable(true);
  ConBtn->setFocusPolicy(Qt::NoFocus);  // a speed button: pressed, never focused
  ConBtn->setFont(UiFont(11, true));
  SetPortBox = Place<QCheckBox>(Panel3, "SetPortBox", 16, 99, 107, 17);
  SetPortBox->setText(QStringLiteral("Указать порт"));
  SetPortBox->setFont(UiFont(10));
  SetPortEdt = Place<QComboBox>(Panel3, "SetPortEdt", 16, 96, 107, 21);
  SetPortEdt->setEditable(true);
  SetPortEdt->setInsertPolicy(QComboBox::NoInsert);
  SetPortEdt->addItems(DefaultPortNames());
  SetPortEdt->setCurrentIndex(0);
  SetPortEdt->hide();

  Panel2 = PlacePanel(Panel3, "Panel2", 9, 131, 200, 57);
  Label3 = PlaceLabel(Panel2, "Label3", 24, 8, 127, 13, QStringLiteral("Выходное значение (mA)"));
  InDataStatic = PlaceLabel(Panel2, "InDataStatic", 24, 27, 153, 17, QString());
  InDataStatic->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  InDataStatic->setAlignment(Qt::AlignCenter);

  RadioButton1 = Place<QRadioButton>(Panel3, "RadioButton1", 54, 194, 113, 17);
  RadioButton1->setText(QStringLiteral("Режим 4..20 (mA)"));
  Mode24 = Place<QRadioButton>(Panel3, "Mode24", 54, 213, 113, 17);
  Mode24->setText(QStringLiteral("Режим 0..24 (mA)"));
  Mode24->setChecked(true);
  Image1 = Place<QLabel>(Panel3, "Image1", 16, 196, 32, 32);
  Image1->setPixmap(DialPicture());
  setWindowIcon(QIcon(DialPicture()));

  DownloadPanel = PlacePanel(Panel3, "DownloadPanel", 9, 236, 200, 57);
  Label4 = PlaceLabel(DownloadPanel, "Label4", 24, 8, 82, 13, QStringLiteral("Запись таблицы"));
  ProgressBar = Place<QProgressBar>(DownloadPanel, "ProgressBar", 24, 27, 153, 16);
  ProgressBar->setRange(0, 15);
  ProgressBar->setValue(0);
  ProgressBar->setTextVisible(false);

  Download = PlaceButton(Panel3, "Download", 320, QStringLiteral("Загрузить таблицу"), true);
  EraseTable = PlaceButton(Panel3, "EraseTable", 348, QStringLiteral("Удалить таблицу"));
  SetNull = PlaceButton(Panel3, "SetNull", 392, QStringLiteral("Установить ноль"));
  ResetNull = PlaceButton(Panel3, "ResetNull", 420, QStringLiteral("Сбросить ноль"));
  LoadBtn = PlaceButton(Panel3, "LoadBtn", 464, QStringLiteral("Загрузить из файла"));
  SaveBtn = PlaceButton(Panel3, "SaveBtn", 492, QStringLiteral("Сохранить в файл"));

  // Tab order: the settings, then the buttons in the order the operator works, the port last.
  const QList<QWidget*> chain{StressEdit, CountEdit,  CountControl, Download, SetNull,
                              ResetNull,  EraseTable, RadioButton1, Mode24,   SaveBtn,
                              LoadBtn,    SetPortBox, SetPortEdt};
  for (int i = 0; i + 1 < chain.size(); ++i) setTabOrder(chain[i], chain[i + 1]);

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

void TMainFrm::ConnectControls() {
  TMainForm* form = Form.get();
  connect(StressEdit, &QLineEdit::textChanged, this, [this, form] {
    // Positions left blank show the mask's blank character; the core takes them as spaces.
    QString text = StressEdit->displayText();
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    if (!Updating) form->StressEditChange(text.toStdString());
  });
  connect(CountControl, &TUpDown::Clicked, this,
          [this, form] { form->CountControlClick(CountControl->Position()); });
  connect(ConBtn, &QToolButton::clicked, this,
          [this, form] { form->ConBtnClick(ConBtn->isChecked()); });
  connect(SetPortBox, &QCheckBox::clicked, this,
          [this, form] { form->SetPortBoxClick(SetPortBox->isChecked()); });
  connect(SetPortEdt, &QComboBox::editTextChanged, this, [this, form](const QString& Text) {
    if (!Updating) form->SetPortEdtChange(Text.toStdString());
  });
  connect(Mode24, &QRadioButton::toggled, this, [this, form](bool Checked) {
    if (!Updating) form->ModeClick(Checked);
  });
  connect(Download, &QPushButton::clicked, this, [form] { form->DownloadClick(); });
  connect(EraseTable, &QPushButton::clicked, this, [form] { form->EraseTableClick(); });
  connect(SetNull, &QPushButton::clicked, this, [form] { form->SetNullClick(); });
  connect(ResetNull, &QPushButton::clicked, this, [form] { form->ResetNullClick(); });
  connect(LoadBtn, &QPushButton::clicked, this, [form] { form->LoadBtnClick(); });
  connect(SaveBtn, &QPushButton::clicked, this, [form] { form->SaveBtnClick(); });
}

void TMainFrm::BuildDialogs() {
  const QString filter = QStringLiteral("Таблица калибровки (*.trr)");
  OpenDialog = new QFileDialog(this);
  OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
  OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog->setFileMode(QFileDialog::ExistingFile);
  OpenDialog->setNameFilter(filter);
  OpenDialog->setDefaultSuffix(QStringLiteral("trr"));
  SaveDialog = new QFileDialog(this);
  SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
  SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog->setFileMode(QFileDialog::AnyFile);
  SaveDialog->setNameFilter(filter);
  SaveDialog->setDefaultSuffix(QStringLiteral("trr"));
  // The form core asks before an existing file is replaced (the same question in every window).
  SaveDialog->setOption(QFileDialog::DontConfirmOverwrite, true);
  SaveDialog->selectFile(QStringLiteral("QV"));
}

}  // namespace qvcal
