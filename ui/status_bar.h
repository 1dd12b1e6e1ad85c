// The window's status bar: four sunken panels placed by hand (a layout would add margins of its
// own) at the design's widths, a panel widened for a text that would not fit it
// (form/form_layout.h), panel 1 drawn by its owner.
#pragma once

#include <QFrame>
#include <QStatusBar>
#include <array>
#include <functional>

#include "form/form_layout.h"

class QLabel;

namespace qvcal {

class TStatusBar : public QStatusBar {
  Q_OBJECT

 public:
  static constexpr int kPanelCount = 4;
  static constexpr std::array<int, kPanelCount> kPanelWidths = kStatusPanelWidths;
  // Draws an owner-drawn panel: Panel is its index, Rect its inside in the painter's space.
  using TDrawPanel = std::function<void(QPainter& Painter, int Panel, const QRect& Rect)>;

  explicit TStatusBar(QWidget* Parent);

  void SetPanelText(int Panel, const QString& Text);
  QString PanelText(int Panel) const;
  QWidget* Panel(int Index) const { return Panels[Index]; }

  TDrawPanel OnDrawPanel;

 private:
  // Puts the panels at the edges their texts need.
  void PlacePanels();

  std::array<QFrame*, kPanelCount> Panels{};
};

}  // namespace qvcal
