/*
 * Builds a page header background from a page colour fill, a PageBackdrop and a gradient, stacked
 * in one content widget. With a positive fade distance, an opacity effect on that content widget
 * masks all the layers together. The mask depends on the height, so resizeEvent recomputes it
 * through maskStop and updateMask.
 */
#include "app/ui/artwork/page_header_fade.h"

#include "app/ui/artwork/page_backdrop.h"
#include "app/ui/artwork/page_artwork_source.h"
#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QStackedLayout>

#include <algorithm>

namespace zota {
namespace {

QColor pageColorAt(const QWidget* context, qreal opacity) {
  QColor color = appThemeTokensOf(context).background;
  color.setAlphaF(color.alphaF() * opacity);
  return color;
}

// The page colour under everything.
class PageColorFill : public QWidget {
 public:
  explicit PageColorFill(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), pageColorAt(this, 1.0));
  }
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    // The colour is read from the theme while painting, so a repaint is enough to pick up a new
    // theme.
    if (event->type() == QEvent::StyleChange) update();
  }
};

// The artwork melting into the page colour towards the lower edge.
class FadeGradient : public QWidget {
 public:
  explicit FadeGradient(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QLinearGradient gradient(0, 0, 0, height());
    // The stops share one colour and differ in alpha: 5% of the page colour at the top, 40% at 55%
    // of the height and the full colour at the lower edge, where the header meets the page.
    gradient.setColorAt(0.0, pageColorAt(this, 0.05));
    gradient.setColorAt(0.55, pageColorAt(this, 0.40));
    gradient.setColorAt(1.0, pageColorAt(this, 1.0));
    QPainter(this).fillRect(rect(), gradient);
  }
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange) update();
  }
};

}  // namespace

PageHeaderFade::PageHeaderFade(QString slotName, qreal fadeDistance, PageArtworkSource* service, QWidget* parent)
    : QWidget(parent), slotName_(std::move(slotName)), fadeDistance_(fadeDistance) {
  auto* outer = new QStackedLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The layers sit in their own widget so that one graphics effect can cover them as a group.
  content_ = new QWidget(this);
  outer->addWidget(content_);

  auto* layers = new QStackedLayout(content_);
  layers->setStackingMode(QStackedLayout::StackAll);
  layers->setContentsMargins(0, 0, 0, 0);
  auto* fill = new PageColorFill(content_);
  PageArtworkSource& artwork = service ? *service : defaultPageArtworkSource();
  backdrop_ = new PageBackdrop(slotName_, Qt::AlignTop | Qt::AlignHCenter, 0.3, artwork, content_);
  gradient_ = new FadeGradient(content_);
  gradient_->setObjectName(QStringLiteral("page-header-fade-") + slotName_);
  // StackAll shows every layer; the one added last is on top.
  layers->addWidget(fill);
  layers->addWidget(backdrop_);
  layers->addWidget(gradient_);
  gradient_->raise();

  if (fadeDistance_ > 0) {
    content_->setObjectName(QStringLiteral("page-header-translucency-") + slotName_);
    // effect_ stays null when the fade distance is 0 or less, and updateMask relies on that to do
    // nothing.
    effect_ = new QGraphicsOpacityEffect(content_);
    effect_->setOpacity(1.0);
    content_->setGraphicsEffect(effect_);
    // Only decoration: clicks go to whatever lies under the header.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    updateMask();
  }
}

// Turns the fade distance in pixels into a fraction of the height. A distance of 30 in a height of
// 120 gives 1 - 0.25 = 0.75. A distance of 200 there would be negative and is clamped to 0, so the
// fade starts at the top edge. The height check keeps the division away from zero.
qreal PageHeaderFade::maskStop() const {
  if (fadeDistance_ <= 0) return 1.0;
  if (height() <= 0) return 0.0;
  return std::clamp(1.0 - fadeDistance_ / height(), 0.0, 1.0);
}

void PageHeaderFade::updateMask() {
  if (!effect_) return;
  QLinearGradient mask(0, 0, 0, 1);
  // In this mode 0 to 1 spans the bounding box, so the stops can be given as fractions of the
  // height.
  mask.setCoordinateMode(QGradient::ObjectBoundingMode);
  const qreal stop = maskStop();
  mask.setColorAt(0.0, QColor(0, 0, 0, 255));
  // A stop at 0 or 1 would fall on one of the two end stops, so only a position between them is
  // added.
  if (stop > 0.0 && stop < 1.0) mask.setColorAt(stop, QColor(0, 0, 0, 255));
  mask.setColorAt(1.0, QColor(0, 0, 0, 128));
  effect_->setOpacityMask(mask);
}

void PageHeaderFade::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The distance is fixed in pixels, so its fraction of the height changes with each new height.
  updateMask();
}

}  // namespace zota

#include "moc_page_header_fade.cpp"
