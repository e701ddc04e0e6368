#include "app/ui/kit/progress_spinner.h"

#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/kit/loading_indicator_suppression.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace zota {

ProgressSpinner::ProgressSpinner(qreal size, QWidget* parent, std::optional<QColor> color)
    : QWidget(parent), size_(size), color_(color), timer_(new QTimer(this)) {
  setFixedSize(QSize(qCeil(size), qCeil(size)));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // A full turn a second, one spoke at a time.
  timer_->setInterval(1000 / spokeCount);
  connect(timer_, &QTimer::timeout, this, [this] {
    phase_ = (phase_ + 1) % spokeCount;
    update();
  });
  retranslate();
}

void ProgressSpinner::setColor(std::optional<QColor> color) {
  color_ = color;
  update();
}

void ProgressSpinner::setSpinnerSize(qreal size) {
  size_ = size;
  setFixedSize(QSize(qCeil(size), qCeil(size)));
  update();
}

bool ProgressSpinner::isTurning() const { return timer_->isActive(); }

QSize ProgressSpinner::sizeHint() const { return {qCeil(size_), qCeil(size_)}; }

void ProgressSpinner::updateTimer() {
  const bool turn = isVisible() && !appAccessibilityFeaturesOf(this).disableAnimations;
  if (turn && !timer_->isActive()) timer_->start();
  if (!turn && timer_->isActive()) timer_->stop();
}

void ProgressSpinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateTimer();
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  updateTimer();
}

void ProgressSpinner::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) retranslate();
  if (event->type() == QEvent::ParentChange) updateTimer();
}

void ProgressSpinner::retranslate() { setAccessibleName(translateAppText(this, QStringLiteral("正在加载"))); }

void ProgressSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The scheme's secondary colour is the secondary text colour of the tokens.
  const QColor base = color_.value_or(appThemeTokensOf(this).textSecondary);
  const qreal radius = std::max<qreal>(1, std::min(width(), height()) / 2.0);
  const QPointF centre(width() / 2.0, height() / 2.0);
  // Spokes from 45 % of the radius to the rim, the brightest at the phase, fading behind it.
  const qreal inner = radius * 0.45;
  QPen pen(base, std::max<qreal>(1, radius * 0.2), Qt::SolidLine, Qt::RoundCap);
  for (int spoke = 0; spoke < spokeCount; ++spoke) {
    const int age = (phase_ - spoke + spokeCount) % spokeCount;
    QColor color = base;
    color.setAlphaF(base.alphaF() * (1.0 - 0.75 * age / (spokeCount - 1)));
    pen.setColor(color);
    painter.setPen(pen);
    const qreal angle = 2 * M_PI * spoke / spokeCount - M_PI / 2;
    const QPointF direction(std::cos(angle), std::sin(angle));
    painter.drawLine(centre + direction * inner, centre + direction * (radius - pen.widthF() / 2));
  }
}

CenteredSpinner::CenteredSpinner(QWidget* parent) : QWidget(parent), spinner_(new ProgressSpinner(20, this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(spinner_, 0, Qt::AlignCenter);
  follow();
}

bool CenteredSpinner::isSpinnerShown() const { return !spinner_->isHidden(); }

bool CenteredSpinner::event(QEvent* event) {
  if (event->type() == loadingSuppressionChangeEvent() || event->type() == QEvent::ParentChange) follow();
  return QWidget::event(event);
}

void CenteredSpinner::follow() {
  const bool suppressed = loadingIndicatorsSuppressed(this);
  spinner_->setVisible(!suppressed);
  // Suppressed it takes no room at all.
  setSizePolicy(suppressed ? QSizePolicy::Fixed : QSizePolicy::Preferred,
                suppressed ? QSizePolicy::Fixed : QSizePolicy::Preferred);
  if (suppressed) {
    setFixedSize(0, 0);
  } else {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

}  // namespace zota

#include "moc_progress_spinner.cpp"
