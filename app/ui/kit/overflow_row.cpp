#include "app/ui/kit/overflow_row.h"

#include "app/ui/navigation/post_frame.h"

#include <QEvent>

#include <algorithm>

namespace zota {
namespace {

// What a layout would give a child: its hint within its own limits.
QSize preferredSize(const QWidget* child) {
  return child->sizeHint()
      .expandedTo(child->minimumSizeHint())
      .expandedTo(child->minimumSize())
      .boundedTo(child->maximumSize())
      .expandedTo(QSize(0, 0));
}

}  // namespace

OverflowRow::OverflowRow(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void OverflowRow::addChild(QWidget* child) {
  child->setParent(this);
  children_.append(child);
  child->show();
  relayout();
  updateGeometry();
}

QList<QWidget*> OverflowRow::rowChildren() const {
  QList<QWidget*> result;
  for (const QPointer<QWidget>& child : children_) {
    if (child) result.append(child);
  }
  return result;
}

void OverflowRow::setGap(int gap) {
  gap_ = std::max(0, gap);
  relayout();
  updateGeometry();
}

void OverflowRow::setLineGap(int gap) {
  lineGap_ = std::max(0, gap);
  relayout();
  updateGeometry();
}

void OverflowRow::setLastChildTrailing(bool trailing) {
  lastChildTrailing_ = trailing;
  relayout();
}

void OverflowRow::setWrapAllowed(bool allowed) {
  wrapAllowed_ = allowed;
  relayout();
  updateGeometry();
}

bool OverflowRow::isCutOff(const QWidget* child) const {
  return std::any_of(cutOff_.begin(), cutOff_.end(), [&](const QPointer<QWidget>& w) { return w == child; });
}

QList<QWidget*> OverflowRow::participants() const {
  QList<QWidget*> result;
  for (const QPointer<QWidget>& child : children_) {
    // A child the layout cut off is hidden too, but it still takes part.
    if (child && (!child->isHidden() || isCutOff(child))) result.append(child);
  }
  return result;
}

OverflowRow::Arrangement OverflowRow::arrange(int width) const {
  Arrangement arrangement;
  const int maxWidth = width > 0 ? width : unboundedWidth;
  QList<QWidget*> items = participants();
  QWidget* trailing = lastChildTrailing_ && !items.isEmpty() ? items.takeLast() : nullptr;
  auto sizeOf = [&](QWidget* child) {
    const QSize hint = preferredSize(child);
    return QSize(std::min(hint.width(), maxWidth), hint.height());
  };

  int leading = 0;
  for (int index = 0; index < items.size(); ++index) leading += sizeOf(items[index]).width() + (index ? gap_ : 0);
  arrangement.overflowing = leading > maxWidth;

  if (arrangement.overflowing && wrapAllowed_) {
    // Flow onto lines; the trailing control ends the last line when it fits there.
    QList<QList<QPair<QWidget*, QSize>>> lines(1);
    int x = 0;
    auto append = [&](QWidget* child) {
      const QSize size = sizeOf(child);
      if (!lines.last().isEmpty() && x + gap_ + size.width() > maxWidth) {
        lines.append(QList<QPair<QWidget*, QSize>>());
        x = 0;
      }
      x += (lines.last().isEmpty() ? 0 : gap_) + size.width();
      lines.last().append(qMakePair(child, size));
    };
    for (QWidget* child : items) append(child);
    if (trailing) append(trailing);
    int y = 0;
    for (const auto& line : lines) {
      int lineHeight = 0;
      for (const auto& [child, size] : line) lineHeight = std::max(lineHeight, size.height());
      int left = 0;
      for (const auto& [child, size] : line) {
        const bool isTrailing = child == trailing;
        const int cx = isTrailing ? maxWidth - size.width() : left;
        arrangement.placements.append({child, QRect(cx, y + (lineHeight - size.height()) / 2, size.width(), size.height())});
        left += size.width() + gap_;
      }
      y += lineHeight + lineGap();
    }
    arrangement.height = std::max(0, y - lineGap());
    return arrangement;
  }

  // One line: as many as fit before the trailing control.
  const int trailingWidth = trailing ? sizeOf(trailing).width() : 0;
  const int limit = trailing ? std::max(0, maxWidth - trailingWidth - gap_) : maxWidth;
  QList<QPair<QWidget*, QSize>> placed;
  int x = 0;
  bool full = false;
  for (QWidget* child : items) {
    const QSize size = sizeOf(child);
    const int right = x + (placed.isEmpty() ? 0 : gap_) + size.width();
    if (full || right > limit) {
      full = true;
      arrangement.placements.append({child, QRect(), false});
      continue;
    }
    placed.append(qMakePair(child, size));
    x = right;
  }
  int height = 0;
  for (const auto& [child, size] : placed) height = std::max(height, size.height());
  if (trailing) height = std::max(height, sizeOf(trailing).height());
  x = 0;
  for (const auto& [child, size] : placed) {
    arrangement.placements.append({child, QRect(x, (height - size.height()) / 2, size.width(), size.height())});
    x += size.width() + gap_;
  }
  if (trailing) {
    const QSize size = sizeOf(trailing);
    arrangement.placements.append({trailing, QRect(maxWidth - size.width(), (height - size.height()) / 2,
                                                   size.width(), size.height())});
  }
  arrangement.height = height;
  return arrangement;
}

void OverflowRow::relayout() {
  if (inRelayout_) return;
  inRelayout_ = true;
  const Arrangement arrangement = arrange(width());
  QList<QPointer<QWidget>> cutOff;
  for (const Placement& placement : arrangement.placements) {
    if (!placement.placed) {
      cutOff.append(placement.child);
      placement.child->hide();
    } else {
      placement.child->setGeometry(placement.geometry);
      if (placement.child->isHidden()) placement.child->show();
    }
  }
  cutOff_ = cutOff;
  inRelayout_ = false;
  if (arrangement.overflowing != overflowing_) {
    overflowing_ = arrangement.overflowing;
    reportOverflow(overflowing_);
  }
  if (wrapAllowed_) updateGeometry();
}

void OverflowRow::reportOverflow(bool) {
  if (reportScheduled_) return;
  reportScheduled_ = true;
  addPostFrameCallback(this, [this] {
    reportScheduled_ = false;
    // Several changes within one frame give one call with the state at its end.
    if (overflowing_ != reported_) {
      reported_ = overflowing_;
      emit overflowChanged(overflowing_);
    }
  });
}

QSize OverflowRow::sizeHint() const {
  int width = 0;
  int height = 0;
  const QList<QWidget*> items = participants();
  for (int index = 0; index < items.size(); ++index) {
    const QSize hint = preferredSize(items[index]);
    width += hint.width() + (index ? gap_ : 0);
    height = std::max(height, hint.height());
  }
  return {width, height};
}

QSize OverflowRow::minimumSizeHint() const {
  int height = 0;
  for (QWidget* child : participants()) height = std::max(height, preferredSize(child).height());
  return {0, height};
}

bool OverflowRow::hasHeightForWidth() const { return wrapAllowed_; }

int OverflowRow::heightForWidth(int width) const { return arrange(width).height; }

bool OverflowRow::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    relayout();
    updateGeometry();
  }
  return QWidget::event(event);
}

void OverflowRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

}  // namespace zota

#include "moc_overflow_row.cpp"
