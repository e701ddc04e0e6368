#include "app/ui/kit/page_header_layout.h"

#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zota {
namespace {

QWidget* boxFor(QWidget* view, const QString& name, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(name);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (view) layout->addWidget(view);
  return box;
}

}  // namespace

PageHeaderGeometry pageHeaderGeometry(QSize size, int headerHeight, qreal overlap) {
  const int width = std::max(0, size.width());
  const int height = std::max(0, size.height());
  const int header = std::clamp(headerHeight, 0, height);
  const int bodyTop = std::clamp(int(std::lround(header - overlap)), 0, height);
  return {QRect(0, 0, width, header), QRect(0, bodyTop, width, height - bodyTop)};
}

PageHeaderLayout::PageHeaderLayout(QWidget* header, QWidget* body, qreal overlap, QWidget* parent)
    : QWidget(parent), header_(header), body_(body), overlap_(overlap) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  bodyBox_ = boxFor(body, QStringLiteral("body"), this);
  headerBox_ = boxFor(header, QStringLiteral("header"), this);
  headerBox_->raise();  // painted over the body
  // The header's box lays its view out itself; a new size wish of the view shows up there first.
  headerBox_->installEventFilter(this);
  relayout();
}

void PageHeaderLayout::setOverlap(qreal overlap) {
  if (overlap == overlap_) return;
  overlap_ = overlap;
  relayout();
}

QSize PageHeaderLayout::sizeHint() const {
  const QSize body = bodyBox_->sizeHint();
  return {std::max(body.width(), headerBox_->sizeHint().width()),
          std::max(0, int(std::lround(headerHeightFor(body.width()) - overlap_))) + body.height()};
}

int PageHeaderLayout::headerHeightFor(int width) const {
  if (headerBox_->hasHeightForWidth()) return headerBox_->heightForWidth(width);
  return headerBox_->sizeHint().height();
}

void PageHeaderLayout::relayout() {
  const PageHeaderGeometry geometry = pageHeaderGeometry(size(), headerHeightFor(width()), overlap_);
  headerBox_->setGeometry(geometry.header);
  bodyBox_->setGeometry(geometry.body);
  ++layoutPasses_;
}

bool PageHeaderLayout::event(QEvent* event) {
  // A child whose size wish changed asks its parent to lay out again.
  if (event->type() == QEvent::LayoutRequest) relayout();
  return QWidget::event(event);
}

bool PageHeaderLayout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == headerBox_ && event->type() == QEvent::LayoutRequest) relayout();
  return QWidget::eventFilter(watched, event);
}

void PageHeaderLayout::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

}  // namespace zota

#include "moc_page_header_layout.cpp"
