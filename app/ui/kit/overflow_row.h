// A row of controls that knows when it runs out of width.
//
// Children are laid out at their preferred width (never wider than the row) and centred vertically.
// The row overflows when the non-trailing children plus the gaps between them are wider than the row
// (10 000 when the row has no width yet). Without overflow, or when wrapping is not allowed, the
// children are placed left to right with the gap, as many as fit before the trailing control (when the
// last child is one), which sits at the right end; the ones that do not fit are hidden. When wrapping is
// allowed and the row overflows, the children flow onto further lines, the trailing control on the right
// end of the last. overflowChanged is emitted after the frame in which the state changed, with the state
// then in force. Children hidden by the caller take no part. UI thread only.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace zota {

class OverflowRow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int unboundedWidth = 10000;

  explicit OverflowRow(QWidget* parent = nullptr);

  // Reparents the child into the row, after the earlier ones.
  void addChild(QWidget* child);
  QList<QWidget*> rowChildren() const;

  int gap() const { return gap_; }
  void setGap(int gap);
  // Between wrapped lines; the gap unless set.
  int lineGap() const { return lineGap_.value_or(gap_); }
  void setLineGap(int gap);
  bool isLastChildTrailing() const { return lastChildTrailing_; }
  void setLastChildTrailing(bool trailing);
  bool isWrapAllowed() const { return wrapAllowed_; }
  void setWrapAllowed(bool allowed);

  bool isOverflowing() const { return overflowing_; }
  // Whether the layout hid the child because it did not fit (not the caller's own hiding).
  bool isCutOff(const QWidget* child) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 signals:
  void overflowChanged(bool overflowing);

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Placement {
    QWidget* child;
    QRect geometry;
    bool placed = true;  // false: cut off
  };
  struct Arrangement {
    QList<Placement> placements;
    int height = 0;
    bool overflowing = false;
  };
  QList<QWidget*> participants() const;
  Arrangement arrange(int width) const;
  void relayout();
  void reportOverflow(bool overflowing);

  QList<QPointer<QWidget>> children_;
  QList<QPointer<QWidget>> cutOff_;
  int gap_ = 8;
  std::optional<int> lineGap_;
  bool lastChildTrailing_ = false;
  bool wrapAllowed_ = false;
  bool overflowing_ = false;
  bool reported_ = false;
  bool reportScheduled_ = false;
  bool inRelayout_ = false;
};

}  // namespace zota
