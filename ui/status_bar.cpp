/*
 * Builds a status bar of four sunken panels placed by hand. Panel 1 is a frame whose inside the
 * owner paints through OnDrawPanel; the other panels are labels. Label widths depend on their
 * texts, so each SetPanelText runs PlacePanels again. PanelText reads a label back and gives an
 * empty string for the drawn panel.
 */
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
  // Paints the sunken frame first, then lets the owner draw inside it; with no OnDrawPanel set,
  // only the frame shows.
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
    Panels[i] = frame;
  }
  PlacePanels();
}

namespace {
// A panel's frame, its text's indent and the gap to the next panel.
constexpr int kPanelMargin = 2 + 2 * 2 + 2;
}  // namespace

// Empty labels and the drawn panel count as zero text width. For example, edges of 100 and 180
// give a panel at 0 with width 98 and the next at 100 with width 78.
void TStatusBar::PlacePanels() {
  std::array<int, kPanelCount> text{};
  for (int i = 0; i < kPanelCount; ++i) {
    if (auto* label = qobject_cast<QLabel*>(Panels[i]); label && !label->text().isEmpty()) {
      text[i] = label->fontMetrics().horizontalAdvance(label->text());
    }
  }
  const std::array<int, kPanelCount> edges = StatusPanelEdges(text, kPanelMargin);
  int left = 0;
  for (int i = 0; i < kPanelCount; ++i) {
    // Panels sit side by side with a 2-pixel gap, below a 2-pixel top border.
    Panels[i]->setGeometry(left, 2, edges[i] - left - 2, 17);
    left = edges[i];
  }
}

// Text for the drawn panel is ignored because it is not a label, and nothing is re-placed then.
void TStatusBar::SetPanelText(int Panel, const QString& Text) {
  if (auto* label = qobject_cast<QLabel*>(Panels[Panel])) {
    label->setText(Text);
    PlacePanels();
  }
}

QString TStatusBar::PanelText(int Panel) const {
  auto* label = qobject_cast<QLabel*>(Panels[Panel]);
  return label ? label->text() : QString();
}

}  // namespace qvcal
