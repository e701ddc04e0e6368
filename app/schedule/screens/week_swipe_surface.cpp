#include "app/schedule/screens/week_swipe_surface.h"

#include "app/ui/theme/app_accessibility_features.h"

#include <QApplication>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace zota {

namespace {

// Only the last 100 ms of movement count towards the release velocity.
constexpr qint64 kVelocityWindowMs = 100;
constexpr qint64 kPauseMs = 40;

int signOf(double value) { return (value > 0) - (value < 0); }

}  // namespace

WeekSwipeDragRecognizer::WeekSwipeDragRecognizer(QWidget* watched, WeekSwipeSurface* surface)
    : QObject(watched), watched_(watched), surface_(surface) {
  setObjectName(QStringLiteral("week-swipe-drag-recognizer"));
  // Translucent: the events still reach the pages below; the filter only watches.
  qApp->installEventFilter(this);
}

WeekSwipeDragRecognizer::~WeekSwipeDragRecognizer() { qApp->removeEventFilter(this); }

bool WeekSwipeDragRecognizer::isInside(QObject* object) const {
  if (!watched_ || !object || !object->isWidgetType()) return false;
  const auto* widget = static_cast<QWidget*>(object);
  return widget == watched_ || watched_->isAncestorOf(widget);
}

void WeekSwipeDragRecognizer::cancel() {
  if (!tracking_) return;
  tracking_ = false;
  samples_.clear();
  surface_->cancelWeekDrag();
}

double WeekSwipeDragRecognizer::releaseVelocity(qint64 releaseTime) const {
  // From the newest sample back: within the window, and without a pause in between (the pointer had
  // stopped, so what came before it says nothing about the release).
  const Sample* newest = nullptr;
  const Sample* oldest = nullptr;
  for (auto it = samples_.rbegin(); it != samples_.rend(); ++it) {
    if (releaseTime - it->time > kVelocityWindowMs) break;
    if (oldest && oldest->time - it->time > kPauseMs) break;
    if (!newest) newest = &*it;
    oldest = &*it;
  }
  if (!newest || newest == oldest || newest->time <= oldest->time) return 0;
  return (newest->x - oldest->x) * 1000.0 / double(newest->time - oldest->time);
}

bool WeekSwipeDragRecognizer::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::TouchCancel) {
    // A cancelled pointer ends the drag before anything else sees it.
    if (tracking_ && isInside(watched)) cancel();
    return false;
  }
  const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
  if (!press && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) return false;
  if (!press && !tracking_) return false;
  if (!isInside(watched)) return false;
  // An event propagating to the parents is offered again, with the same global position: the press is
  // taken once (tracking), a repeated move has no delta and a repeated release finds tracking over.
  auto* mouse = static_cast<QMouseEvent*>(event);
  const double x = mouse->globalPosition().x();
  const qint64 time = qint64(mouse->timestamp());
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (mouse->button() != Qt::LeftButton || tracking_) return false;
      tracking_ = true;
      lastX_ = x;
      samples_ = {{time, x}};
      surface_->onWeekSwipeStart();
      break;
    case QEvent::MouseMove: {
      if (!(mouse->buttons() & Qt::LeftButton)) return false;
      const double delta = x - lastX_;
      if (delta == 0) return false;
      lastX_ = x;
      samples_.push_back({time, x});
      surface_->onWeekSwipeUpdate(delta);
      break;
    }
    case QEvent::MouseButtonRelease: {
      if (mouse->button() != Qt::LeftButton) return false;
      tracking_ = false;
      if (x != lastX_) {
        samples_.push_back({time, x});
        surface_->onWeekSwipeUpdate(x - lastX_);
      }
      const double velocity = releaseVelocity(time);
      samples_.clear();
      surface_->onWeekSwipeEnd(velocity);
      break;
    }
    default:
      break;
  }
  return false;
}

WeekSwipeSurface::WeekSwipeSurface(QDate weekStart, PageBuilder pageBuilder, std::function<void(QDate)> onWeekChanged,
                                   bool swipeEnabled, InnerScroll innerScroll, QWidget* parent)
    : QWidget(parent),
      weekStart_(weekStart),
      pageBuilder_(std::move(pageBuilder)),
      onWeekChanged_(std::move(onWeekChanged)),
      innerScroll_(std::move(innerScroll)),
      clip_(new QWidget(this)),
      currentWeek_(weekStart) {
  setObjectName(QStringLiteral("week-swipe-surface"));
  clip_->setObjectName(swipeEnabled ? QStringLiteral("schedule-mobile-week-swipe-surface")
                                    : QStringLiteral("schedule-week-pages"));
  if (swipeEnabled) recognizer_ = new WeekSwipeDragRecognizer(clip_, this);
  for (int index = 0; index < 3; ++index) {
    holders_[index] = new QWidget(clip_);
    holders_[index]->setObjectName(index == 1 ? QStringLiteral("schedule-week-translation")
                                              : QStringLiteral("schedule-week-side-page"));
  }
  connect(&offset_, &SpringAnimation::valueChanged, this, [this] { layoutPages(); });
  connect(&offset_, &SpringAnimation::finished, this, [this] {
    if (!pending_) return;
    const PendingSettle settle = *pending_;
    pending_.reset();
    finishSettle(settle.generation, settle.week, settle.commit);
  });
  rebuildPages();
}

WeekSwipeSurface::~WeekSwipeSurface() {
  removed_ = true;
  ++generation_;
  innerBar_ = nullptr;
  pending_.reset();
  offset_.stop();
}

double WeekSwipeSurface::flingDistance() const { return std::clamp(0.12 * width_, 48.0, 96.0); }

QWidget* WeekSwipeSurface::page(int index) const { return index >= -1 && index <= 1 ? pages_[index + 1] : nullptr; }

QWidget* WeekSwipeSurface::pageHolder(int index) const {
  return index >= -1 && index <= 1 ? holders_[index + 1] : nullptr;
}

bool WeekSwipeSurface::animationsDisabled() const { return appAccessibilityFeaturesOf(this).disableAnimations; }

void WeekSwipeSurface::setWeekStart(QDate weekStart) {
  if (weekStart == weekStart_) return;
  weekStart_ = weekStart;
  if (weekStart == currentWeek_) {
    if (targetWeek_) {
      targetWeek_ = currentWeek_;
      animateWeekTransition(0, 0, false);
    }
    return;
  }
  const qint64 days = currentWeek_.daysTo(weekStart);
  if ((days == 7 || days == -7) && !animationsDisabled() && !dragging_) {
    buildSidePages();
    targetWeek_ = weekStart;
    animateWeekTransition(days > 0 ? -1 : 1, 0, false);
    return;
  }
  jumpToWeek(weekStart);
}

void WeekSwipeSurface::onWeekSwipeStart() {
  ++generation_;
  offset_.stop();
  dragging_ = true;
  handoff_ = Handoff::undecided;
  dragDistance_ = 0;
  innerBar_ = nullptr;
}

void WeekSwipeSurface::onWeekSwipeUpdate(double delta) {
  if (!dragging_) return;
  if (handoff_ == Handoff::undecided && delta != 0) {
    QScrollBar* inner = innerScroll_ ? innerScroll_() : nullptr;
    bool innerTakes = false;
    if (offset_.value() == 0 && inner) {
      // Dragging right shows content further left, so it needs room towards the minimum.
      innerTakes = delta > 0 ? inner->value() - inner->minimum() > 0.5 : inner->maximum() - inner->value() > 0.5;
    }
    handoff_ = innerTakes ? Handoff::inner : Handoff::surface;
    if (innerTakes) {
      innerBar_ = inner;
      innerPosition_ = inner->value();
    }
  }
  if (handoff_ == Handoff::inner) {
    if (!innerBar_) return;
    innerPosition_ = std::clamp(innerPosition_ - delta, double(innerBar_->minimum()), double(innerBar_->maximum()));
    innerBar_->setValue(int(std::lround(innerPosition_)));
    return;
  }
  if (handoff_ != Handoff::surface) return;
  dragDistance_ += delta;
  offset_.setValue(std::clamp(offset_.value() + delta / width_, -1.0, 1.0));
}

void WeekSwipeSurface::onWeekSwipeEnd(double velocity) {
  if (!dragging_) return;
  dragging_ = false;
  if (handoff_ == Handoff::inner) {
    innerBar_ = nullptr;
    handoff_ = Handoff::undecided;
    return;
  }
  handoff_ = Handoff::undecided;
  const double offset = offset_.value();
  const bool fling = velocity != 0 && std::abs(velocity) >= kFlingVelocity && std::abs(dragDistance_) >= flingDistance();
  const bool change = fling ? signOf(velocity) == signOf(offset) && signOf(offset) == signOf(dragDistance_)
                            : std::abs(offset) >= kChangeFraction;
  double target = 0;
  if (change && offset > 0) {
    target = 1;
    targetWeek_ = currentWeek_.addDays(-7);
  } else if (change && offset < 0) {
    target = -1;
    targetWeek_ = currentWeek_.addDays(7);
  } else {
    targetWeek_ = currentWeek_;
  }
  animateWeekTransition(target, velocity / width_);
}

void WeekSwipeSurface::cancelWeekDrag() {
  if (!dragging_) return;
  dragging_ = false;
  // A scroll bar has no momentum: the inner content simply stays where the drag left it.
  innerBar_ = nullptr;
  handoff_ = Handoff::undecided;
  targetWeek_ = currentWeek_;
  animateWeekTransition(0, 0);
}

void WeekSwipeSurface::animateWeekTransition(double target, double velocity, bool commit) {
  const qint64 generation = ++generation_;
  const QDate week = targetWeek_.value_or(currentWeek_);
  if (animationsDisabled()) {
    offset_.stop();
    finishSettle(generation, week, commit);
    return;
  }
  const SpringDescription spring = commit ? kSwipeSpring : kHostChangeSpring;
  const double current = offset_.value();
  const double limit = std::min(std::abs(target - current) * std::sqrt(spring.stiffness / spring.mass), 3.5);
  const double start = std::clamp(velocity, -limit, limit);
  // Starting stops a running settle first; that one sees the newer generation and lets go.
  offset_.start(SpringSimulation(spring, current, target, start, SpringTolerance{0.001, 0.001, 0.01}));
  pending_ = PendingSettle{generation, week, commit};
}

void WeekSwipeSurface::finishSettle(qint64 generation, QDate week, bool commit) {
  if (removed_ || generation != generation_) return;
  currentWeek_ = week;
  targetWeek_.reset();
  offset_.setValue(0);
  rebuildPages();
  layoutPages();
  if (commit && week != weekStart_ && onWeekChanged_) onWeekChanged_(week);
  emit settled();
}

void WeekSwipeSurface::jumpToWeek(QDate weekStart) {
  ++generation_;
  innerBar_ = nullptr;
  pending_.reset();
  offset_.setValue(0);
  currentWeek_ = weekStart;
  targetWeek_.reset();
  dragging_ = false;
  handoff_ = Handoff::undecided;
  dragDistance_ = 0;
  rebuildPages();
  layoutPages();
}

void WeekSwipeSurface::rebuildAllPages() {
  builtWeek_ = QDate();
  rebuildPages();
}

void WeekSwipeSurface::rebuildPages() {
  if (builtWeek_ == currentWeek_ && pages_[1]) return;
  builtWeek_ = currentWeek_;
  for (int index = 0; index < 3; ++index) {
    // Later: the old page may be the receiver of the very event that led here.
    if (pages_[index]) {
      pages_[index]->hide();
      pages_[index]->deleteLater();
    }
    pages_[index] = nullptr;
    // Without swipe a neighbour shows only while the host slides a week in: it is built when that starts.
    if (index == 1 || isSwipeEnabled()) buildPage(index);
  }
  updateGeometry();
  layoutPages();
}

void WeekSwipeSurface::buildPage(int index) {
  if (!pageBuilder_) return;
  QWidget* built = pageBuilder_(weekStartForPage(index - 1), index == 1);
  if (!built) return;
  built->setParent(holders_[index]);
  pages_[index] = built;
}

void WeekSwipeSurface::buildSidePages() {
  for (const int index : {0, 2}) {
    if (!pages_[index]) buildPage(index);
  }
  layoutPages();
}

void WeekSwipeSurface::layoutPages() {
  const double offset = offset_.value();
  const bool atRest = offset == 0;
  // A swipe step only moves the holders; sizes, visibility and input change at rest or on a resize.
  if (clip_->geometry() != rect()) clip_->setGeometry(rect());
  for (int index = 0; index < 3; ++index) {
    QWidget* holder = holders_[index];
    const QRect place(int(std::lround((index - 1 + offset) * width_)), 0, width(), height());
    if (holder->geometry() != place) holder->setGeometry(place);
    if (QWidget* page = pages_[index]) {
      if (page->geometry() != QRect(0, 0, width(), height())) page->setGeometry(0, 0, width(), height());
      if (page->isHidden()) page->show();
    }
    const bool centre = index == 1;
    if (holder->isHidden() == (centre || !atRest)) holder->setVisible(centre || !atRest);
    // Side pages never take input; the centre page only at rest.
    const bool transparent = !centre || !atRest;
    if (holder->testAttribute(Qt::WA_TransparentForMouseEvents) != transparent) {
      holder->setAttribute(Qt::WA_TransparentForMouseEvents, transparent);
    }
  }
}

int WeekSwipeSurface::heightForWidth(int width) const {
  const QWidget* centre = pages_[1];
  if (!centre) return 0;
  return centre->hasHeightForWidth() ? centre->heightForWidth(width) : centre->sizeHint().height();
}

QSize WeekSwipeSurface::sizeHint() const {
  const QWidget* centre = pages_[1];
  const int width = centre ? centre->sizeHint().width() : 0;
  return {width, heightForWidth(this->width() > 1 ? this->width() : width)};
}

void WeekSwipeSurface::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  width_ = std::max(1, event->size().width());
  layoutPages();
}

}  // namespace zota

#include "moc_week_swipe_surface.cpp"
