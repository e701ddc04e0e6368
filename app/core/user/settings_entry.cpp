#include "app/core/user/settings_entry.h"

#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_switch.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace zota {
namespace {


}  // namespace

bool settingsValueGoesUnderTitle(bool hasValue, bool valueUnderTitle, int windowWidth, qreal textScale) {
  if (!hasValue) return false;
  return (valueUnderTitle && windowWidth < 500) || 16 * textScale > 22;
}

SettingsEntry::SettingsEntry(SettingsEntryOptions options, QWidget* parent) : TapSurface(parent) {
  setFill([](const AppThemeTokens&) { return QColor(Qt::transparent); });
  setRadius(0);
  setMinimumHeight(kMinimumHeight);
  title_ = new ToneText(QString(), 16, 400, tone::of(&AppThemeTokens::textPrimary), this);
  title_->setObjectName(QStringLiteral("settings-entry-title"));
  title_->setWordWrap(true);
  // Line height 1.5 on 16 px text.
  title_->setMinimumHeight(24);
  subtitle_ = new ToneText(QString(), 13, 400, tone::of(&AppThemeTokens::textSecondary), this);
  subtitle_->setObjectName(QStringLiteral("settings-entry-subtitle"));
  subtitle_->setWordWrap(true);
  value_ = new ToneText(QString(), 13, 400, tone::of(&AppThemeTokens::textSecondary), this);
  value_->setObjectName(QStringLiteral("settings-entry-value"));
  // Not shortened: a shortened label's size hint is that of its shortened text, so a value elided once
  // (say in the language shown before) would never get its room back. The title wraps instead.
  value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  spinner_ = new ProgressSpinner(18, this);
  switch_ = new ZotaSwitch(false, this);
  switch_->setObjectName(QStringLiteral("settings-entry-switch"));
  chevron_ = new LucideIconView(kLucideChevronRight, 17, tone::of(&AppThemeTokens::textTertiary), this);

  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(4);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 16, 8);
  row->setSpacing(0);
  row->addLayout(texts, 1);
  row->addSpacing(8);
  row->addWidget(value_, 0, Qt::AlignVCenter);
  row->addWidget(spinner_, 0, Qt::AlignVCenter);
  row->addWidget(switch_, 0, Qt::AlignVCenter);
  row->addSpacing(4);
  row->addWidget(chevron_, 0, Qt::AlignVCenter);

  // The switch's own click is the row's switch handler; the row keeps the value until told otherwise.
  connect(switch_, &QAbstractButton::clicked, this, [this] {
    switch_->setChecked(options_.switchValue.value_or(false));
    activate();
  });
  connect(this, &TapSurface::tapped, this, &SettingsEntry::activate);
  setOptions(std::move(options));
}

void SettingsEntry::setOptions(SettingsEntryOptions options) {
  options_ = std::move(options);
  if (!options_.key.isEmpty()) setObjectName(options_.key);
  render();
}

void SettingsEntry::setTextScale(qreal scale) {
  textScale_ = scale;
  render();
}

void SettingsEntry::activate() {
  if (options_.busy) return;
  // Copies: a handler may re-render this row, which replaces the options it runs from.
  if (options_.switchValue && options_.onSwitch) {
    const std::function<void(bool)> onSwitch = options_.onSwitch;
    onSwitch(!*options_.switchValue);
    return;
  }
  if (const std::function<void()> onTap = options_.onTap) onTap();
}

void SettingsEntry::render() {
  const bool interactive = isInteractive();
  const bool isSwitch = options_.switchValue.has_value();
  const bool spinning = options_.busy || options_.loading;
  const int windowWidth = window() ? window()->width() : width();
  underTitle_ = settingsValueGoesUnderTitle(options_.value.has_value(), options_.valueUnderTitle, windowWidth, textScale_);

  title_->setSourceText(options_.title);
  title_->setPixelSize(16 * textScale_);
  if (!interactive)
    title_->setColorPicker(tone::of(&AppThemeTokens::textTertiary));
  else if (options_.destructive)
    title_->setColorPicker(tone::of(&AppThemeTokens::dangerForeground));
  else
    title_->setColorPicker(tone::of(&AppThemeTokens::textPrimary));
  const auto valueTone =
      options_.destructive ? tone::of(&AppThemeTokens::dangerForeground) : tone::of(&AppThemeTokens::textSecondary);
  subtitle_->setColorPicker(valueTone);
  value_->setColorPicker(valueTone);
  subtitle_->setPixelSize(13 * textScale_);
  value_->setPixelSize(13 * textScale_);

  const QString value = options_.value.value_or(QString());
  subtitle_->setSourceText(underTitle_ ? value : QString());
  subtitle_->setVisible(underTitle_);
  value_->setSourceText(underTitle_ ? QString() : value);
  value_->setVisible(!spinning && !isSwitch && options_.value && !underTitle_);
  spinner_->setVisible(spinning);
  switch_->setVisible(!spinning && isSwitch);
  switch_->setChecked(options_.switchValue.value_or(false));
  switch_->setEnabled(bool(options_.onSwitch) && !options_.busy);
  switch_->setAccessibleName(options_.title);
  chevron_->setVisible(interactive && !isSwitch);

  setTappable(interactive && !options_.busy);
  setAccessibleName(options_.title);
}

void SettingsEntry::showEvent(QShowEvent* event) {
  TapSurface::showEvent(event);
  QWidget* top = window();
  if (top != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = top;
    if (top && top != this) top->installEventFilter(this);
  }
  render();
}

bool SettingsEntry::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_ && event->type() == QEvent::Resize) {
    const int windowWidth = watchedWindow_->width();
    const bool under =
        settingsValueGoesUnderTitle(options_.value.has_value(), options_.valueUnderTitle, windowWidth, textScale_);
    if (under != underTitle_) render();
  }
  return TapSurface::eventFilter(watched, event);
}

}  // namespace zota

#include "moc_settings_entry.cpp"
