#include "ui/status_bar.h"

#include <QLabel>
#include <QPainter>

namespace qvcal {

namespace {

// A panel whose inside its owner paints.
class TDrawnPanel : public QFrame {
 public:
  TDrawnPanel(QWidget* Parent, int PanelIndex, const TStatusBar* StatusBar)
      : QFrame(Parent), Index(PanelIndex), Bar(StatusBar) {}

 protected:
  void paintEvent(QPaintEvent* Event) override {
    QFrame::paintEvent(Event);
    if (!Bar->OnDrawPanel) return;
    QPainter painter(this);
    Bar->OnDrawPanel(painter, Index, contentsRect());
  }

 private:
  int Index;
  const TStatusBar* Bar;
};

}  // namespace

TStatusBar::TStatusBar(QWidget* Parent) : QStatusBar(Parent) {
  setSizeGripEnabled(false);
  int left = 0;
  for (int i = 0; i < kPanelCount; ++i) {
    QFrame* frame = nullptr;
    if (i == 1) {
      frame = new TDrawnPanel(this, i, this);
    } else {
      auto* label = new QLabel(this);
      label->setIndent(2);
      label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      frame = label;
    }
    frame->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame->setLineWidth(1);
    // Panels sit side by side with a 2-pixel gap, below a 2-pixel top border.
    frame->setGeometry(left, 2, kPanelWidths[i] - 2, 17);
    Panels[i] = frame;
    left += kPanelWidths[i];
  }
}

void TStatusBar::SetPanelText(int Panel, const QString& Text) {
  if (auto* label = qobject_cast<QLabel*>(Panels[Panel])) label->setText(Text);
}

QString TStatusBar::PanelText(int Panel) const {
  auto* label = qobject_cast<QLabel*>(Panels[Panel]);
  return label ? label->text() : QString();
}

}  // namespace qvcal
