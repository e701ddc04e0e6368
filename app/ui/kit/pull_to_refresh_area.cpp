#include "app/ui/kit/pull_to_refresh_area.h"

#include "app/ui/navigation/post_frame.h"
#include "app/ui/kit/progress_spinner.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

namespace zota {

bool isRefreshStatusActive(std::optional<RefreshStatus> status) {
  return status && *status != RefreshStatus::done && *status != RefreshStatus::canceled;
}

RefreshActivityOwner::RefreshActivityOwner(QWidget* child, QWidget* parent) : LoadingIndicatorSuppression(child, parent) {}

void RefreshActivityOwner::reportRefreshActivity(const void* area, bool active) {
  const qsizetype before = active_.size();
  if (active) {
    active_.insert(area);
  } else {
    active_.remove(area);
  }
  if (active_.size() != before) setSuppressed(!active_.isEmpty());
}

RefreshActivityOwner* RefreshActivityOwner::nearest(const QWidget* context) {
  for (QWidget* widget = context ? context->parentWidget() : nullptr; widget; widget = widget->parentWidget()) {
    if (auto* owner = qobject_cast<RefreshActivityOwner*>(widget)) return owner;
  }
  return nullptr;
}

PullToRefreshArea::PullToRefreshArea(RefreshOperation onRefresh, QAbstractScrollArea* child, QWidget* parent)
    : LoadingIndicatorSuppression(child, parent), onRefresh_(std::move(onRefresh)), scroll_(child), wheelEnd_(new QTimer(this)) {
  spinner_ = new ProgressSpinner(20, this);
  spinner_->hide();
  wheelEnd_->setSingleShot(true);
  wheelEnd_->setInterval(220);
  connect(wheelEnd_, &QTimer::timeout, this, &PullToRefreshArea::release);
  scroll_->viewport()->installEventFilter(this);
  findOwner();
}

PullToRefreshArea::~PullToRefreshArea() {
  *alive_ = false;
  // After the frame, so a disposed area never keeps its owner's flag set.
  if (RefreshActivityOwner* owner = owner_) {
    const void* self = this;
    QPointer<RefreshActivityOwner> guard = owner;
    addPostFrameCallback(owner, [guard, self] {
      if (guard) guard->reportRefreshActivity(self, false);
    });
  }
}

void PullToRefreshArea::setSpinnerShown(bool shown) {
  spinnerShown_ = shown;
  spinner_->setVisible(shown && isActive());
}

void PullToRefreshArea::reportStatus(RefreshStatus status) {
  status_ = status;
  const bool active = isRefreshStatusActive(status_);
  spinner_->setVisible(active && spinnerShown_);
  if (active) spinner_->raise();
  placeSpinner();
  setSuppressed(active);
  emit statusChanged(status);
  if (owner_) owner_->reportRefreshActivity(this, active);
}

void PullToRefreshArea::refresh() {
  if (status_ == RefreshStatus::refresh || status_ == RefreshStatus::snap) return;
  runRefresh();
}

void PullToRefreshArea::runRefresh() {
  reportStatus(RefreshStatus::refresh);
  if (!onRefresh_) {
    reportStatus(RefreshStatus::done);
    return;
  }
  std::shared_ptr<bool> alive = alive_;
  running_.emplace([](PullToRefreshArea* self, std::shared_ptr<bool> alive, RefreshOperation operation) -> QCoro::Task<void> {
    try {
      co_await operation();
    } catch (...) {
      // The page reports its own failures; the indicator only ends.
    }
    if (*alive) self->reportStatus(RefreshStatus::done);
  }(this, alive, onRefresh_));
}

bool PullToRefreshArea::atTop() const {
  const QScrollBar* bar = scroll_->verticalScrollBar();
  return !bar || bar->value() <= bar->minimum();
}

void PullToRefreshArea::pullBy(qreal distance) {
  if (status_ == RefreshStatus::refresh || status_ == RefreshStatus::snap) return;
  const bool pulling = status_ == RefreshStatus::drag || status_ == RefreshStatus::armed;
  if (!pulling) {
    if (distance <= 0 || !atTop()) return;
    pull_ = 0;
  }
  pull_ = std::max<qreal>(0, pull_ + distance);
  const RefreshStatus next = pull_ >= armDistance ? RefreshStatus::armed : RefreshStatus::drag;
  if (status_ != next) reportStatus(next);
}

void PullToRefreshArea::release() {
  if (status_ == RefreshStatus::armed) {
    reportStatus(RefreshStatus::snap);
    runRefresh();
  } else if (status_ == RefreshStatus::drag) {
    reportStatus(RefreshStatus::canceled);
  }
  pull_ = 0;
}

bool PullToRefreshArea::eventFilter(QObject* watched, QEvent* event) {
  if (watched != scroll_->viewport()) return LoadingIndicatorSuppression::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      const int dy = wheel->angleDelta().y();
      const bool pulling = status_ == RefreshStatus::drag || status_ == RefreshStatus::armed;
      // Scrolling up at the top edge pulls; one notch (120) is a third of the way.
      if ((dy > 0 && atTop()) || pulling) {
        pullBy(dy * armDistance / 360.0);
        if (status_ == RefreshStatus::drag || status_ == RefreshStatus::armed) {
          wheelEnd_->start();
          return true;
        }
      }
      break;
    }
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      dragging_ = mouse->button() == Qt::LeftButton && atTop();
      dragStart_ = mouse->position().toPoint();
      break;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (dragging_ && (mouse->buttons() & Qt::LeftButton)) {
        const qreal distance = (mouse->position().toPoint() - dragStart_).y() * 0.5;
        pullBy(distance - pull_);
      }
      break;
    }
    case QEvent::MouseButtonRelease:
      if (dragging_) {
        dragging_ = false;
        release();
      }
      break;
    default:
      break;
  }
  return LoadingIndicatorSuppression::eventFilter(watched, event);
}

void PullToRefreshArea::findOwner() {
  RefreshActivityOwner* owner = RefreshActivityOwner::nearest(this);
  if (owner == owner_) return;
  if (owner_) owner_->reportRefreshActivity(this, false);
  owner_ = owner;
  if (owner_) owner_->reportRefreshActivity(this, isActive());
}

void PullToRefreshArea::changeEvent(QEvent* event) {
  LoadingIndicatorSuppression::changeEvent(event);
  if (event->type() == QEvent::ParentChange) findOwner();
}

void PullToRefreshArea::showEvent(QShowEvent* event) {
  LoadingIndicatorSuppression::showEvent(event);
  // An ancestor may have moved under another owner since the area's own parent changed.
  findOwner();
}

void PullToRefreshArea::placeSpinner() { spinner_->move((width() - spinner_->width()) / 2, 24); }

void PullToRefreshArea::resizeEvent(QResizeEvent* event) {
  LoadingIndicatorSuppression::resizeEvent(event);
  placeSpinner();
}

}  // namespace zota

#include "moc_pull_to_refresh_area.cpp"
