#include "app/core/home/home_summary_card.h"

#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/accessible_node.h"
#include "app/ui/notices/zota_status_kind.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zota {
namespace {

constexpr int kAccentWidth = 5;
constexpr char32_t kClock = 0xE250;       // clock-3
constexpr char32_t kArrowRight = 0xE049;  // arrow-right

using ColorPicker = ToneText::ColorPicker;

// The bar follows the card's rounded left corners.
class AccentBar : public QWidget {
 public:
  AccentBar(ColorPicker color, QWidget* parent) : QWidget(parent), color_(std::move(color)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    auto* card = qobject_cast<ZotaCard*>(parentWidget());
    const qreal radius = card ? card->radius() : 0;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0.5, 0.5, width() + radius * 2, height() - 1), radius, radius);
    QPainterPath bar;
    bar.addRect(QRectF(0, 0, width(), height()));
    painter.fillPath(shape.intersected(bar), color_(appThemeTokensOf(this)));
  }

 private:
  ColorPicker color_;
};

ToneText* makeText(const QString& source, AppTextStyle style, int weight, ColorPicker color, QWidget* parent) {
  return new ToneText(source, appTextStyleSpec(style).pixelSize, weight, std::move(color), parent);
}

}  // namespace

HomeSummaryCard::HomeSummaryCard(HomeSummaryCardContent content, std::function<void()> onTap, qreal textScale,
                                 QWidget* parent)
    : ZotaCard(nullptr, parent), content_(std::move(content)), onTap_(std::move(onTap)), textScale_(textScale) {
  setObjectName(content_.key);
  setMinimumHeight(116);
  setPadding(QMargins(kAccentWidth + 14, 14, 16, 14));
  setOnTap(onTap_);

  const ColorPicker accent = [accent = content_.accent, tone = content_.tone](const AppThemeTokens& tokens) {
    return accent ? *accent : zotaStatusColors(tone, tokens).foreground;
  };
  auto* bar = new AccentBar(accent, this);
  if (content_.key == QLatin1String("home-next-course-card")) bar->setObjectName(QStringLiteral("home-course-accent"));
  bar->setGeometry(0, 0, kAccentWidth, height());

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  auto* first = new QHBoxLayout;
  first->setSpacing(6);
  auto* icon = new LucideIconView(content_.icon, 17, accent, body, content_.iconWeight);
  first->addWidget(icon);
  first->addWidget(makeText(content_.eyebrow, AppTextStyle::labelMedium, 600, accent, body));
  auto* detail = makeText(content_.detail, AppTextStyle::labelLarge, 600, tone::of(&AppThemeTokens::textSecondary), body);
  detail->setObjectName(content_.key + QStringLiteral("-detail"));
  detail->setWordWrap(true);
  detail->setElideMode(Qt::ElideRight);
  auto* status = makeText(content_.status, AppTextStyle::labelMedium, 600, accent, body);
  status->setObjectName(QStringLiteral("home-primary-status-") + content_.status);
  if (!isLargeText()) {
    first->addWidget(makeText(QStringLiteral("·"), AppTextStyle::labelMedium, 400, tone::of(&AppThemeTokens::textTertiary), body));
    detail->setMaximumLines(2);
    detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(detail, 1);
    first->addWidget(status);
    column->addLayout(first);
  } else {
    first->addStretch(1);
    first->addWidget(status);
    column->addLayout(first);
    detail->setMaximumLines(4);
    column->addWidget(detail);
  }

  auto* headline = makeText(content_.headline, AppTextStyle::titleMedium, 600, tone::of(&AppThemeTokens::textPrimary), body);
  headline->setObjectName(content_.key + QStringLiteral("-headline"));
  headline->setWordWrap(true);
  headline->setElideMode(Qt::ElideRight);
  headline->setMaximumLines(4);
  column->addWidget(headline);
  column->addStretch(1);

  auto* last = new QHBoxLayout;
  last->setSpacing(6);
  last->addWidget(new LucideIconView(kClock, 16, tone::of(&AppThemeTokens::textTertiary), body));
  auto* time = makeText(content_.timeText, AppTextStyle::bodySmall, 400, tone::of(&AppThemeTokens::textSecondary), body);
  time->setObjectName(content_.key + QStringLiteral("-time"));
  time->setWordWrap(true);
  time->setElideMode(Qt::ElideRight);
  time->setMaximumLines(2);
  time->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  last->addWidget(time, 1);
  if (onTap_) {
    auto* chevron = new LucideIconView(kArrowRight, 19, tone::of(&AppThemeTokens::textTertiary), body);
    chevron->setObjectName(content_.key + QStringLiteral("-chevron"));
    last->addWidget(chevron);
  }
  column->addLayout(last);
  setChild(body);

  AccessibleNodeSpec node;
  node.role = onTap_ ? QAccessible::Button : QAccessible::StaticText;
  node.name = content_.hint;
  if (onTap_) node.press = [this] { emit tapped(); };
  setAccessibleNode(this, std::move(node));
  bar->raise();
  bar_ = bar;
}

void HomeSummaryCard::resizeEvent(QResizeEvent* event) {
  ZotaCard::resizeEvent(event);
  bar_->setGeometry(0, 0, kAccentWidth, height());
}

QColor HomeSummaryCard::accentColor() const {
  return content_.accent ? *content_.accent : zotaStatusColors(content_.tone, appThemeTokensOf(this)).foreground;
}

}  // namespace zota

#include "moc_home_summary_card.cpp"
