// ExpandableTagWrap: a row of tags that shows what fits on one line and, when collapsible, can be expanded
// to wrap over several lines.
//
// Every child is measured at its natural size (sizeHint). The tags overflow when their widths plus the
// spacing between neighbours exceed the width W the wrap is given. Collapsed (or not overflowing): one
// line; tags are placed from the left while each ends within W minus the toggle's reserve (its width plus
// the spacing, only while overflowing with a toggle); the first tag that does not fit and all later ones are
// hidden. The toggle (a collapsible wrap's 44 × 44 box, last child) sits at the right end and holds its
// button ("展开标签" / "收起标签") only while the tags overflow. Expanded and overflowing: every child, the
// toggle last, flows left to right and wraps, lines the spacing apart. Children are centred vertically in
// their line. The overflow flag is stored after the frame in which the layout found it changed (which shows
// or hides the toggle's button). UI thread only.
#pragma once

#include "app/ui/kit/kit_icon_button.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace zota {

class ExpandableTagWrap : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kToggleSize = 44;
  static constexpr int kToggleIconSize = 17;

  ExpandableTagWrap(QList<QWidget*> tags, bool collapsible, qreal spacing, QWidget* parent = nullptr);

  const QList<QWidget*>& tags() const { return tags_; }
  bool isCollapsible() const { return collapsible_; }
  qreal spacing() const { return spacing_; }
  bool isExpanded() const { return expanded_; }
  void setExpanded(bool expanded);
  // The stored flag (the layout's finding of the last frame).
  bool isOverflowing() const { return overflowing_; }
  // The 44 × 44 box (collapsible wraps only) and its button (present while overflowing).
  QWidget* toggleBox() const { return toggle_; }
  KitIconButton* toggleButton() const { return button_; }

  // Whether the tags overflow a width.
  bool overflowsAt(int width) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Placement {
    QList<QRect> rects;     // per child (tags, then toggle); empty rect: hidden
    int height = 0;
  };
  Placement place(int width) const;
  void relayout();
  void setOverflowing(bool overflowing);
  void rebuildButton();

  QList<QWidget*> tags_;
  bool collapsible_;
  qreal spacing_;
  QWidget* toggle_ = nullptr;
  QPointer<KitIconButton> button_;
  bool expanded_ = false;
  bool overflowing_ = false;
  bool overflowUpdateQueued_ = false;
};

}  // namespace zota
