/*
 * Lays tags out on one line, leaving out those from the first that does not fit, or flows them
 * over several lines once expanded; a collapsible wrap ends in a toggle when the tags overflow.
 * place() works out every rectangle without touching a widget, and both heightForWidth() and
 * relayout() use it, so the height promised to the parent matches what is drawn. The toggle's box
 * is placed at once, while the button inside it follows in a post-frame callback when the overflow
 * state changes.
 */
#include "app/campus/catalog/screens/expandable_tag_wrap.h"

#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/navigation/post_frame.h"

#include <QEvent>
#include <QHBoxLayout>

#include <algorithm>
#include <cmath>

namespace zota {

namespace {

constexpr char32_t kExpandGlyph = 0xE06D;    // chevron-down
constexpr char32_t kCollapseGlyph = 0xE070;  // chevron-up

// A child's natural size: its size hint within its minimum and maximum (a fixed-size child has no hint).
QSize naturalTagSize(const QWidget* child) {
  return child->sizeHint().expandedTo(child->minimumSize()).boundedTo(child->maximumSize());
}

}  // namespace

ExpandableTagWrap::ExpandableTagWrap(QList<QWidget*> tags, bool collapsible, qreal spacing, QWidget* parent)
    : QWidget(parent), tags_(std::move(tags)), collapsible_(collapsible), spacing_(spacing) {
  setObjectName(QStringLiteral("expandable-tag-wrap"));
  for (QWidget* tag : tags_) tag->setParent(this);
  if (collapsible_) {
    // The box is separate from the button so that place() can measure and reserve it before any
    // button exists. It stays null when the wrap is not collapsible, and the other methods test
    // for that.
    toggle_ = new QWidget(this);
    toggle_->setObjectName(QStringLiteral("tag-wrap-toggle"));
    toggle_->setFixedSize(kToggleSize, kToggleSize);
    auto* row = new QHBoxLayout(toggle_);
    row->setContentsMargins(0, 0, 0, 0);
  }
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Parent layouts ask for heightForWidth() only when the size policy says so.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void ExpandableTagWrap::setExpanded(bool expanded) {
  if (expanded_ == expanded) return;
  expanded_ = expanded;
  rebuildButton();
  // The height may change while the width does not, so no resize event can be relied on: the
  // parent is told of the new hint and the tags are placed right away.
  updateGeometry();
  relayout();
}

// Measures the tags alone, without the toggle and whatever the expanded state. Counting the toggle
// would make tags that fit exactly overflow because of it.
bool ExpandableTagWrap::overflowsAt(int width) const {
  qreal total = 0;
  for (int index = 0; index < tags_.size(); ++index) {
    if (index > 0) total += spacing_;
    total += naturalTagSize(tags_[index]).width();
  }
  return total > width;
}

// The rectangles are in the order of the tags, with the toggle last if there is one. One left null
// means that the child is to be hidden.
ExpandableTagWrap::Placement ExpandableTagWrap::place(int width) const {
  Placement placement;
  QList<QWidget*> children = tags_;
  if (toggle_) children << toggle_;
  placement.rects.resize(children.size());
  const bool overflow = overflowsAt(width);

  if (!expanded_ || !overflow) {
    const qreal reserve = (overflow && toggle_) ? toggle_->width() + spacing_ : 0;
    qreal x = 0;
    int lineHeight = 0;
    bool cut = false;
    for (int index = 0; index < tags_.size(); ++index) {
      const QSize size = naturalTagSize(tags_[index]);
      if (!cut && x + size.width() <= width - reserve) {
        placement.rects[index] = QRect(int(std::lround(x)), 0, size.width(), size.height());
        lineHeight = std::max(lineHeight, size.height());
        x += size.width() + spacing_;
      } else {
        // Staying cut keeps the shown tags an unbroken start of the list; a narrow later tag may
        // not slip into the gap left by a wide one.
        cut = true;  // this tag and every later one stay out
      }
    }
    if (toggle_ && overflow) {
      const int left = std::max(0, width - toggle_->width());
      placement.rects.last() = QRect(left, 0, toggle_->width(), toggle_->height());
      lineHeight = std::max(lineHeight, toggle_->height());
    }
    for (QRect& rect : placement.rects) {
      if (!rect.isNull()) rect.moveTop((lineHeight - rect.height()) / 2);
    }
    placement.height = lineHeight;
    return placement;
  }

  // Expanded and overflowing: flow and wrap.
  qreal x = 0;
  qreal top = 0;
  int lineHeight = 0;
  int lineStart = 0;
  // Tops can be set only once a line is complete, as its height is that of its tallest child.
  // Until then the rectangles lie at top 0.
  auto closeLine = [&](int end) {
    for (int index = lineStart; index < end; ++index) {
      placement.rects[index].moveTop(int(std::lround(top)) + (lineHeight - placement.rects[index].height()) / 2);
    }
  };
  for (int index = 0; index < children.size(); ++index) {
    const QSize size = children[index] == toggle_ ? toggle_->size() : naturalTagSize(children[index]);
    // The first child of a line is never moved on, so one wider than the whole wrap gets a line to
    // itself with no empty line before it.
    if (index > lineStart && x + size.width() > width) {
      closeLine(index);
      top += lineHeight + spacing_;
      x = 0;
      lineHeight = 0;
      lineStart = index;
    }
    placement.rects[index] = QRect(int(std::lround(x)), 0, size.width(), size.height());
    lineHeight = std::max(lineHeight, size.height());
    x += size.width() + spacing_;
  }
  closeLine(int(children.size()));
  placement.height = int(std::lround(top)) + lineHeight;
  return placement;
}

QSize ExpandableTagWrap::sizeHint() const {
  qreal total = 0;
  for (int index = 0; index < tags_.size(); ++index) total += (index > 0 ? spacing_ : 0) + naturalTagSize(tags_[index]).width();
  // Rounded up, because spacing may be fractional: three tags of 40, 50 and 30 with 4.4 between
  // them need 128.8, and a hint of 128 would already overflow.
  const int width = int(std::ceil(total));
  return {width, heightForWidth(width)};
}

QSize ExpandableTagWrap::minimumSizeHint() const { return {0, heightForWidth(std::max(1, width()))}; }

int ExpandableTagWrap::heightForWidth(int width) const { return place(width).height; }

bool ExpandableTagWrap::event(QEvent* event) {
  // No QLayout manages the tags, so a changed size hint of a child has to be picked up here.
  if (event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    relayout();
  }
  return QWidget::event(event);
}

void ExpandableTagWrap::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void ExpandableTagWrap::relayout() {
  const int width = this->width();
  const Placement placement = place(width);
  QList<QWidget*> children = tags_;
  if (toggle_) children << toggle_;
  for (int index = 0; index < children.size(); ++index) {
    const QRect& rect = placement.rects[index];
    if (rect.isNull()) {
      if (!children[index]->isHidden()) children[index]->hide();
    } else {
      children[index]->setGeometry(rect);
      if (children[index]->isHidden()) children[index]->show();
    }
  }
  const bool overflow = overflowsAt(width);
  // Replacing the button adds and removes child widgets, so it is put off until after the frame.
  // The flag keeps it to one queued callback, which measures again because the width may have
  // changed since, and the QPointer covers a wrap deleted in the meantime.
  if (overflow != overflowing_ && !overflowUpdateQueued_) {
    overflowUpdateQueued_ = true;
    QPointer<ExpandableTagWrap> self(this);
    addPostFrameCallback(this, [self] {
      if (!self) return;
      self->overflowUpdateQueued_ = false;
      self->setOverflowing(self->overflowsAt(self->width()));
    });
  }
}

// Leaves expanded_ alone: a wrap that was expanded, widened and then narrowed again comes back
// expanded.
void ExpandableTagWrap::setOverflowing(bool overflowing) {
  if (overflowing_ == overflowing) return;
  overflowing_ = overflowing;
  rebuildButton();
}

void ExpandableTagWrap::rebuildButton() {
  if (!toggle_) return;
  delete button_;
  if (!overflowing_) return;
  // Glyph and tooltip are given at construction, so a change of state makes a new button.
  button_ = new KitIconButton(expanded_ ? kCollapseGlyph : kExpandGlyph, kToggleIconSize,
                              expanded_ ? QStringLiteral("收起标签") : QStringLiteral("展开标签"), toggle_);
  button_->setObjectName(QStringLiteral("tag-wrap-toggle-button"));
  button_->setAction([this] { setExpanded(!expanded_); });
  toggle_->layout()->addWidget(button_);
  button_->show();
}

}  // namespace zota

#include "moc_expandable_tag_wrap.cpp"
