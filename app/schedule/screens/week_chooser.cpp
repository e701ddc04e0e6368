#include "app/schedule/screens/week_chooser.h"

#include "app/base/clock.h"
#include "app/base/iso_time.h"
#include "app/settings/fixed_schedule_entry.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/accessible_node.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/titled_modal_body.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/calendar_labels.h"
#include "app/ui/theme/app_theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace zota {

namespace {


QDate firstOfMonth(QDate date) { return QDate(date.year(), date.month(), 1); }

}  // namespace

QString weekRangeLabel(QDate monday) { return monthDaySlash(monday) + QStringLiteral(" – ") + monthDaySlash(monday.addDays(6)); }

WeekChooser::WeekChooser(QDate initialDate, std::function<Instant()> clock, QWidget* parent)
    : QWidget(parent),
      initial_(initialDate),
      month_(firstOfMonth(initialDate)),
      clock_(clock ? std::move(clock) : [] { return systemClock().now(); }) {
  setObjectName(QStringLiteral("week-chooser"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(0, 0, 0, 0);
  auto* previous = new KitIconButton(lucide::back, 20, QStringLiteral("上个月"));
  previous->setObjectName(QStringLiteral("week-chooser-previous-month"));
  previous->setAction([this] { showPreviousMonth(); });
  auto* next = new KitIconButton(kLucideChevronRight, 20, QStringLiteral("下个月"));
  next->setObjectName(QStringLiteral("week-chooser-next-month"));
  next->setAction([this] { showNextMonth(); });
  title_ = new ToneText(QString(), 16, 500, tone::of(&AppThemeTokens::textPrimary));
  title_->setObjectName(QStringLiteral("week-chooser-month-title"));
  title_->setAlignment(Qt::AlignCenter);
  bar->addWidget(previous);
  bar->addWidget(title_, 1);
  bar->addWidget(next);
  layout->addLayout(bar);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 4, 0, 4);
  header->setSpacing(0);
  for (int weekday = 1; weekday <= 7; ++weekday) {
    auto* name = new ToneText(englishWeekdayShort(weekday), 11, 500, tone::of(&AppThemeTokens::textSecondary));
    name->setAlignment(Qt::AlignCenter);
    header->addWidget(name, 1);
  }
  layout->addLayout(header);

  rows_ = new QWidget;
  auto* rowsLayout = new QVBoxLayout(rows_);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  rowsLayout->setSpacing(0);
  layout->addWidget(rows_);
  rebuild();
}

QDate WeekChooser::selectedWeek() const { return mondayOfWeek(initial_); }

QDate WeekChooser::gridStart() const { return mondayOfWeek(month_); }

void WeekChooser::showPreviousMonth() {
  month_ = month_.addMonths(-1);
  rebuild();
}

void WeekChooser::showNextMonth() {
  month_ = month_.addMonths(1);
  rebuild();
}

void WeekChooser::pick(QDate monday) {
  emit weekPicked(monday);
  if (Route* route = Route::of(this)) route->close(QVariant::fromValue(monday));
}

void WeekChooser::rebuild() {
  title_->setSourceText(QStringLiteral("%1 / %2").arg(month_.year()).arg(month_.month()));
  auto* rowsLayout = static_cast<QVBoxLayout*>(rows_->layout());
  while (QLayoutItem* item = rowsLayout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->setObjectName(QString());
      widget->deleteLater();
    }
    delete item;
  }
  const QDate selected = selectedWeek();
  const QDate current = mondayOfWeek(campusDateOf(clock_()));
  const QDate start = gridStart();
  for (int row = 0; row < kRows; ++row) {
    const QDate monday = start.addDays(7 * row);
    const bool isSelected = monday == selected;
    const bool strong = isSelected || monday == current;
    auto* surface = new TapSurface;
    surface->setObjectName(QStringLiteral("fixed-schedule-week-%1-%2-%3").arg(monday.year()).arg(monday.month()).arg(monday.day()));
    surface->setFixedHeight(kRowHeight);
    surface->setRadius(10);
    surface->setFill([isSelected](const AppThemeTokens& tokens) {
      if (!isSelected) return QColor(Qt::transparent);
      QColor tint = tokens.primary;
      tint.setAlphaF(0.10);
      return tint;
    });
    surface->setTappable(true);
    auto* cells = new QHBoxLayout(surface);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(0);
    for (int offset = 0; offset < 7; ++offset) {
      const QDate day = monday.addDays(offset);
      const bool inMonth = day.month() == month_.month();
      auto* text = new ToneText(QString::number(day.day()), 14, strong ? 500 : 400,
                                [isSelected, inMonth](const AppThemeTokens& tokens) {
                                  if (isSelected) return tokens.primary;
                                  return inMonth ? tokens.textPrimary : tokens.textSecondary;
                                });
      text->setAlignment(Qt::AlignCenter);
      text->setAttribute(Qt::WA_TransparentForMouseEvents);
      cells->addWidget(text, 1);
    }
    QPointer<WeekChooser> self(this);
    const auto press = [self, monday] {
      if (self) self->pick(monday);
    };
    connect(surface, &TapSurface::tapped, this, press);
    setAccessibleNode(surface, {.role = QAccessible::Button, .name = weekRangeLabel(monday), .press = press, .checked = isSelected});
    rowsLayout->addWidget(surface);
  }
}

Route* showWeekChooser(QWidget* context, QDate date, std::function<Instant()> clock) {
  ZotaAdaptiveModalOptions options;
  options.maxWidth = 480;
  options.semanticTitle = QStringLiteral("选择所在周");
  options.frameKey = QStringLiteral("week-chooser-modal");
  return showZotaAdaptiveModal(
      [date, clock](QWidget*, ZotaAdaptiveModalPresentation presentation) -> QWidget* {
        return new TitledModalBody({.presentation = presentation,
                                    .title = QStringLiteral("选择所在周"),
                                    .body = new WeekChooser(date, clock),
                                    .showClose = true});
      },
      context, options);
}

QCoro::Task<std::optional<QDate>> chooseWeekInModal(QWidget* context, QDate date) {
  QCoro::Task<QVariant> answer = showWeekChooser(context, date)->result();
  const QVariant picked = co_await std::move(answer);
  if (!picked.isValid()) co_return std::nullopt;
  co_return picked.toDate();
}

}  // namespace zota

#include "moc_week_chooser.cpp"
