#include "app/ui/kit/zota_date_picker.h"

#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/icons/lucide_icons.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zota {
namespace {


}  // namespace

ZotaDatePickerDialog::ZotaDatePickerDialog(const ZotaDatePickerOptions& options, QWidget* parent)
    : QWidget(parent), options_(options) {
  setObjectName(QStringLiteral("zota-date-picker"));
  setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 18, 20, 12);
  column->setSpacing(12);
  auto* help = new ToneText(options_.helpText, 14, 500, tone::of(&AppThemeTokens::textSecondary));
  help->setObjectName(QStringLiteral("zota-date-picker-help"));
  column->addWidget(help);

  calendar_ = new QCalendarWidget;
  calendar_->setObjectName(QStringLiteral("zota-date-picker-calendar"));
  calendar_->setGridVisible(false);
  calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  calendar_->setDateRange(options_.firstDate, options_.lastDate);
  const QDate initial = options_.initialDate.isValid() ? options_.initialDate : options_.today;
  if (initial.isValid()) calendar_->setSelectedDate(std::clamp(initial, calendar_->minimumDate(), calendar_->maximumDate()));
  calendar_->setMinimumHeight(300);
  connect(calendar_, &QCalendarWidget::activated, this, [this] { confirm(); });
  column->addWidget(calendar_, 1);

  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(0, 4, 0, 0);
  actions->setSpacing(8);
  actions->addStretch(1);
  auto* cancel = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("取消"), [this] {
    if (Route* route = Route::of(this)) route->close();
  });
  cancel->setObjectName(QStringLiteral("zota-date-picker-cancel"));
  auto* ok = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("确定"), [this] { confirm(); });
  ok->setObjectName(QStringLiteral("zota-date-picker-confirm"));
  actions->addWidget(cancel);
  actions->addWidget(ok);
  column->addLayout(actions);
  restyle();
}

void ZotaDatePickerDialog::confirm() {
  if (Route* route = Route::of(this)) route->close(QVariant::fromValue(calendar_->selectedDate()));
}

void ZotaDatePickerDialog::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange ||
      event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange) {
    restyle();
  }
}

void ZotaDatePickerDialog::restyle() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  // Month and weekday names in the language the app shows.
  calendar_->setLocale(isEnglishLocale(appTextOf(this)) ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                         : QLocale(QLocale::Chinese, QLocale::China));
  calendar_->setFirstDayOfWeek(Qt::Monday);  // a locale brings its own first day (Sunday in en_US)
  for (const auto& [name, glyph] : {std::pair{"qt_calendar_prevmonth", lucide::back}, std::pair{"qt_calendar_nextmonth", kLucideChevronRight}}) {
    if (auto* button = calendar_->findChild<QToolButton*>(QLatin1String(name))) {
      button->setIcon(lucideIcon(glyph, tokens.textSecondary));
      button->setIconSize(QSize(18, 18));
    }
  }
  const QString sheet =
      QStringLiteral("#zota-date-picker { background: %1; border: 1px solid %2; border-radius: %3px; }"
                     "QCalendarWidget QWidget#qt_calendar_navigationbar { background: %1; }"
                     "QCalendarWidget QToolButton { color: %4; background: transparent; font-size: 15px;"
                     " font-weight: 500; padding: 4px 8px; }"
                     "QCalendarWidget QAbstractItemView { background: %1; color: %4; selection-background-color: %5;"
                     " selection-color: white; outline: none; }"
                     "QCalendarWidget QAbstractItemView:disabled { color: %6; }")
          .arg(tokens.surface.name(), tokens.border.name())
          .arg(tokens.radiusL)
          .arg(tokens.textPrimary.name(), tokens.primary.name(), tokens.textTertiary.name());
  if (sheet == applied_) return;
  applied_ = sheet;
  setStyleSheet(sheet);
  QTextCharFormat weekend;
  weekend.setForeground(tokens.textPrimary);
  calendar_->setWeekdayTextFormat(Qt::Saturday, weekend);
  calendar_->setWeekdayTextFormat(Qt::Sunday, weekend);
  QTextCharFormat header;
  header.setForeground(tokens.textSecondary);
  calendar_->setHeaderTextFormat(header);
  if (options_.today.isValid()) {
    QTextCharFormat today;
    today.setForeground(tokens.primary);
    today.setFontWeight(QFont::Bold);
    calendar_->setDateTextFormat(options_.today, today);
  }
}

Route* showZotaDatePicker(QWidget* context, const ZotaDatePickerOptions& options) {
  auto* dialog = new ZotaDatePickerDialog(options);
  dialog->setFixedWidth(360);
  return showZotaDialogRoute(dialog, context, {.useRootNavigator = false});
}

}  // namespace zota

#include "moc_zota_date_picker.cpp"
