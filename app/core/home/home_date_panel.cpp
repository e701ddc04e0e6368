#include "app/core/home/home_date_panel.h"

#include "app/core/home/home_summaries.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zota {
namespace {

QColor white(qreal opacity) {
  QColor color(Qt::white);
  color.setAlphaF(opacity);
  return color;
}

ToneText* panelText(const QString& source, AppTextStyle style, int weight, qreal opacity, QWidget* parent) {
  return new ToneText(source, appTextStyleSpec(style).pixelSize, weight,
                      [opacity](const AppThemeTokens&) { return white(opacity); }, parent);
}

// A short white line between the day and the weekday.
class PanelRule : public QWidget {
 public:
  explicit PanelRule(QWidget* parent) : QWidget(parent) { setFixedSize(32, 2); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), white(0.72)); }
};

}  // namespace

HomeDatePanel::HomeDatePanel(QDate date, QWidget* parent) : QWidget(parent), date_(date) {
  setObjectName(QStringLiteral("home-expanded-date-panel"));
  setFixedWidth(kWidth);
  setMinimumHeight(kMinimumHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 24, 16, 16);
  column->setSpacing(0);

  month_ = panelText(QString(), AppTextStyle::titleMedium, 600, 0.96, this);
  month_->setObjectName(QStringLiteral("home-date-panel-month"));
  column->addWidget(month_);

  // The day's digits as written; nothing to translate.
  auto* day = panelText(date.toString(QStringLiteral("dd")), AppTextStyle::displaySmall, 700, 0.96, this);
  day->setObjectName(QStringLiteral("home-date-panel-day"));
  day->setPixelSize(72);
  QFont dayFont = day->font();
  dayFont.setLetterSpacing(QFont::AbsoluteSpacing, -2);
  day->setFont(dayFont);
  day->setFixedHeight(qRound(72 * 0.98) + 4);
  column->addWidget(day);
  column->addStretch(1);
  column->addWidget(new PanelRule(this));
  column->addSpacing(12);
  auto* weekday = panelText(chineseWeekdayLabel(date), AppTextStyle::titleLarge, 600, 0.96, this);
  weekday->setObjectName(QStringLiteral("home-date-panel-weekday"));
  column->addWidget(weekday);
  column->addSpacing(4);
  auto* year = panelText(date.toString(QStringLiteral("yyyy")), AppTextStyle::labelLarge, 500, 0.7, this);
  year->setObjectName(QStringLiteral("home-date-panel-year"));
  column->addWidget(year);
  retranslate();
}

void HomeDatePanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) retranslate();
}

void HomeDatePanel::retranslate() { month_->setSourceText(homeMonthLabel(date_, appTextOf(this))); }

void HomeDatePanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal radius = appThemeTokensOf(this).radiusM;
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  painter.fillPath(shape, kFill);
  painter.setPen(QPen(kBorder, 1));
  painter.drawPath(shape);
}

}  // namespace zota

#include "moc_home_date_panel.cpp"
