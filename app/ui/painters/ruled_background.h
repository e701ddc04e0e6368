// A ruled band behind a scrollable child, like lined paper that scrolls with the text.
//
// The child fills the control. The band is the visible part of the control below the top offset, where
// the offset is measured in content coordinates and so scrolls away with the content: it runs from
// max(0, topOffset - scroll position) to the bottom. The band is filled with the fill colour, ruled with
// 1 px lines at every multiple of the line spacing (or at the positions given, both in content
// coordinates) in the line colour at 24 % opacity, and outlined 1 px (inset by half a pixel) in the line
// colour when at least 1 px tall; the child paints on top, so its background should be transparent.
// The scroll position is that of the scroll bar given, else of the child's nearest scroll area. The
// control repaints whenever that position or the repaint trigger changes. UI thread only.
#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QScrollBar;

namespace zota {

class RuledBackground : public QWidget {
  Q_OBJECT

 public:
  explicit RuledBackground(QWidget* parent = nullptr);

  void setChild(QWidget* child);
  QWidget* child() const { return child_; }

  // The scroll position followed; none means the child's nearest scroll area.
  void setScrollBar(QScrollBar* scrollBar);
  QScrollBar* followedScrollBar() const;

  // Any signal of `trigger` repaints the control (one trigger at a time).
  template <typename Signal>
  void setRepaintTrigger(const QObject* trigger, Signal signal) {
    disconnect(triggerConnection_);
    triggerConnection_ = connect(trigger, signal, this, [this] { update(); });
  }

  qreal topOffset() const { return topOffset_; }
  void setTopOffset(qreal offset);
  qreal lineSpacing() const { return lineSpacing_; }
  void setLineSpacing(qreal spacing);
  // Fixed line positions (content coordinates) instead of the multiples of the spacing.
  void setLinePositions(std::optional<QList<qreal>> positions);
  QColor fillColor() const { return fillColor_; }
  void setFillColor(const QColor& color);
  QColor lineColor() const { return lineColor_; }
  void setLineColor(const QColor& color);

  // Geometry of the current paint, in the control's coordinates.
  QRectF bandRect() const;
  QList<qreal> ruledLines() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  qreal scrollPosition() const;
  void follow(QScrollBar* scrollBar);

  QPointer<QWidget> child_;
  QPointer<QScrollBar> scrollBar_;
  QPointer<QScrollBar> followed_;
  QMetaObject::Connection scrollConnection_;
  QMetaObject::Connection triggerConnection_;
  qreal topOffset_ = 0;
  qreal lineSpacing_ = 24;
  std::optional<QList<qreal>> linePositions_;
  QColor fillColor_ = Qt::transparent;
  QColor lineColor_ = Qt::gray;
};

}  // namespace zota
