/*
 * Shows the theme, today highlight, language and update rows and turns clicks into requests to the
 * settings objects or the update service. A click doesn't settle what is displayed: the object is
 * asked to change, its changed signal arrives, and render() copies the stored state into the
 * controls. Writes and update checks are coroutines that handlers start without waiting for. Rows
 * built without their settings object or service still appear, but show no stored state and change
 * nothing when clicked.
 */
#include "app/core/user/appearance_rows.h"

#include "app/core/user/settings_entry.h"
#include "app/settings/app_language_settings.h"
#include "app/settings/software_update_modal.h"
#include "app/ui/kit/accessible_node.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_switch.h"
#include "app/ui/notices/toast.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace zota {
namespace {

// The order here is the order of the tiles on the page.
constexpr AppThemeMode kThemeModes[] = {AppThemeMode::system, AppThemeMode::light, AppThemeMode::dark};
constexpr ScheduleTodayAccent kAccents[] = {ScheduleTodayAccent::blue, ScheduleTodayAccent::teal,
                                            ScheduleTodayAccent::amber, ScheduleTodayAccent::violet};
// The system mode is left out, so no language tile is marked while that mode is stored.
// AppLanguageTile uses positions in this array as indexes into options_ and loops to a fixed 3, so
// a new language means changing those loops as well.
constexpr AppLanguageMode kLanguages[] = {AppLanguageMode::chinese, AppLanguageMode::traditionalChinese,
                                          AppLanguageMode::english};

// Each language is named in its own script, so readers find theirs whatever the current language
// is. The system mode has no name and gives an empty string; languageModeLabel resolves it first.
QString languageName(AppLanguageMode mode) {
  switch (mode) {
    case AppLanguageMode::chinese:
      return QStringLiteral("简体中文");
    case AppLanguageMode::traditionalChinese:
      return QStringLiteral("繁體中文");
    case AppLanguageMode::english:
      return QStringLiteral("English");
    case AppLanguageMode::system:
      break;
  }
  return {};
}

// A column of choice tiles without gaps.
QVBoxLayout* choiceColumn(QWidget* owner) {
  auto* column = new QVBoxLayout(owner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  return column;
}

}  // namespace

QString themeModeLabel(AppThemeMode mode) {
  switch (mode) {
    case AppThemeMode::system:
      return QStringLiteral("跟随系统");
    case AppThemeMode::light:
      return QStringLiteral("浅色");
    case AppThemeMode::dark:
      return QStringLiteral("深色");
  }
  // Reached only by a value outside the enumerators, for example one cast from an integer.
  return {};
}

// The tiles get their first mark as they are created, so the constructor needs no call to
// render(). Without settings no tile is marked.
ThemeModeSelector::ThemeModeSelector(AppearanceSettings* appearance, QWidget* parent)
    : QWidget(parent), appearance_(appearance) {
  setObjectName(QStringLiteral("theme-mode-selector"));
  auto* column = choiceColumn(this);
  column->addSpacing(12);
  auto* label = new ToneText(QStringLiteral("显示主题"), 13, 400, tone::of(&AppThemeTokens::textSecondary), this);
  label->setContentsMargins(16, 0, 16, 4);
  column->addWidget(label);
  for (AppThemeMode mode : kThemeModes) {
    const bool selected = appearance && appearance->themeMode() == mode;
    // The mode travels through the tile as an int inside a QVariant, and the handler below casts
    // it back.
    auto* tile = new ChoiceOptionTile(QStringLiteral("theme-mode-") + enumValueName(mode), QVariant(int(mode)), selected,
                                      themeModeLabel(mode), true, this);
    connect(tile, &ChoiceOptionTile::chosen, this, [this](const QVariant& value) {
      if (!appearance_) return;
      // Only the setting is written here. The mark moves when the changed signal reaches render().
      QCoro::Task<void> writing = appearance_->setThemeMode(AppThemeMode(value.toInt()));
      Q_UNUSED(writing);
    });
    options_[int(mode)] = tile;
    column->addWidget(tile);
  }
  if (appearance) connect(appearance, &AppearanceSettings::changed, this, &ThemeModeSelector::render);
}

void ThemeModeSelector::render() {
  if (!appearance_) return;
  // Goes over all the modes, so the pass that marks the new tile also clears the old one.
  for (AppThemeMode mode : kThemeModes) options_[int(mode)]->setMarked(appearance_->themeMode() == mode);
}

// Gives the untranslated name; TodayAccentChip::retranslate() translates it for the accessible
// name.
QString todayAccentName(ScheduleTodayAccent accent) {
  switch (accent) {
    case ScheduleTodayAccent::blue:
      return QStringLiteral("蓝色");
    case ScheduleTodayAccent::teal:
      return QStringLiteral("青绿");
    case ScheduleTodayAccent::amber:
      return QStringLiteral("琥珀");
    case ScheduleTodayAccent::violet:
      return QStringLiteral("紫色");
  }
  return {};
}

TodayAccentChip::TodayAccentChip(AppearanceSettings* appearance, ScheduleTodayAccent accent, QWidget* parent)
    : QWidget(parent), appearance_(appearance), accent_(accent) {
  setObjectName(QStringLiteral("schedule-today-accent-") + enumValueName(accent));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  // Leaves room for the dot that paintEvent draws: 10 px of edge, 16 px of dot and 6 px of gap put
  // the name at x = 32. Change these together with the ellipse there.
  row->setContentsMargins(10 + 16 + 6, 6, 12, 6);
  name_ = new ToneText(todayAccentName(accent), 13, 400, tone::of(&AppThemeTokens::textSecondary), this);
  row->addWidget(name_);
  setMinimumHeight(32);
  retranslate();
}

// Worked out at each call, so a switch between light and dark shows at the next repaint.
QColor TodayAccentChip::dotColor() const { return todayAccentColor(accent_, appBrightnessOf(this) == AppBrightness::dark); }

void TodayAccentChip::setSelected(bool selected) {
  // TodayHighlightSetting::render() calls this on every chip at each change of the settings.
  // Without this test, chips that stay as they are would also notify assistive tools and emit the
  // signal.
  if (selected_ == selected) return;
  selected_ = selected;
  name_->setColorPicker(selected ? tone::of(&AppThemeTokens::textPrimary) : tone::of(&AppThemeTokens::textSecondary));
  // The accessible node holds a copy of the checked state, so it has to be rebuilt, and only after
  // selected_ has its new value.
  retranslate();
  QAccessible::State changed;
  // This flag says which state changed, not what it changed to; it is true for deselecting as
  // well.
  changed.checked = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
  update();
  // Sent last, so a listener finds the colour, the accessible node and selected_ already in
  // agreement.
  emit selectedChanged(selected);
}

void TodayAccentChip::retranslate() {
  // Joins the setting's title and the colour, each translated separately, because the colour alone
  // wouldn't say what it applies to. For blue the source text is 今天强调色蓝色.
  const QString name = translateAppText(this, QStringLiteral("今天强调色")) + translateAppText(this, todayAccentName(accent_));
  // The node first: naming the widget makes Qt build and keep its accessibility interface.
  AccessibleNodeSpec node;
  node.role = QAccessible::RadioButton;
  node.name = name;
  node.checked = selected_;
  node.press = [this] { choose(); };
  setAccessibleNode(this, std::move(node));
  setAccessibleName(name);
}

// Shared by mouse, keyboard and the accessible press. It doesn't select the chip; the selection
// comes back through the settings' changed signal and setSelected().
void TodayAccentChip::choose() {
  if (!appearance_) return;
  QCoro::Task<void> writing = appearance_->setTodayAccent(accent_);
  Q_UNUSED(writing);
}

void TodayAccentChip::paintEvent(QPaintEvent*) {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half pixel inset centres a 1 px outline on the pixels and keeps it inside the widget. At a
  // height of 32 the box is 31 high and the radius 15.5, which makes the ends half circles.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = box.height() / 2;
  painter.setPen(QPen(selected_ ? dotColor() : tokens.border, selected_ ? 1.5 : 1));
  painter.setBrush(selected_ ? tokens.surfaceMuted : tokens.surface);
  painter.drawRoundedRect(box, radius, radius);
  painter.setPen(Qt::NoPen);
  painter.setBrush(dotColor());
  // Centred vertically: at a height of 32 the dot starts at y = (32 - 16) / 2 = 8.
  painter.drawEllipse(QRectF(10, (height() - 16) / 2.0, 16, 16));
  if (hasFocus()) {
    painter.setPen(QPen(tokens.primary, 2));
    painter.setBrush(Qt::NoBrush);
    // Box and radius shrink together so that the ring follows the outline: 31 - 2 = 29 high with a
    // radius of 15.5 - 1 = 14.5, again half the height.
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
  }
}

void TodayAccentChip::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the chip cancels the click, as with ordinary buttons.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) choose();
}

void TodayAccentChip::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    choose();
    return;
  }
  // The base class ignores keys it doesn't use, which lets them go on to the parent widget.
  QWidget::keyPressEvent(event);
}

void TodayAccentChip::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The accessible name is stored as finished text, so it must be built again in the new language.
  // Colours are read while painting, so the events below need only a repaint.
  if (event->type() == QEvent::LanguageChange) retranslate();
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) update();
}

TodayHighlightSetting::TodayHighlightSetting(AppearanceSettings* appearance, QWidget* parent)
    : QWidget(parent), appearance_(appearance) {
  setObjectName(QStringLiteral("schedule-today-highlight-settings"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 8, 16, 12);
  column->setSpacing(8);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  auto* title = new ToneText(QStringLiteral("突出显示今天"), 16, 400, tone::of(&AppThemeTokens::textPrimary), this);
  row->addWidget(title, 1);
  toggle_ = new ZotaSwitch(appearance && appearance->isTodayHighlightEnabled(), this);
  toggle_->setObjectName(QStringLiteral("schedule-today-highlight-toggle"));
  toggle_->setAccessibleName(QStringLiteral("突出显示今天"));
  row->addWidget(toggle_);
  column->addLayout(row);
  // The switch shows the stored value; a click asks for the other one.
  connect(toggle_, &QAbstractButton::clicked, this, [this] {
    if (!appearance_) return;
    // A checkable button has already flipped when clicked arrives, so the wanted value comes from
    // the settings and the switch is put back. With the highlight stored as on, the click flips
    // the switch to off, wanted becomes false, the next line shows on again, and render() shows
    // off once the change is reported. setChecked() doesn't emit clicked, so this can't loop.
    const bool wanted = !appearance_->isTodayHighlightEnabled();
    toggle_->setChecked(appearance_->isTodayHighlightEnabled());
    QCoro::Task<void> writing = appearance_->setTodayHighlightEnabled(wanted);
    Q_UNUSED(writing);
  });

  chips_ = new QWidget(this);
  chips_->setObjectName(QStringLiteral("schedule-today-accent-chips"));
  auto* wrap = new QHBoxLayout(chips_);
  wrap->setContentsMargins(0, 0, 0, 0);
  wrap->setSpacing(8);
  for (ScheduleTodayAccent accent : kAccents) {
    auto* chip = new TodayAccentChip(appearance, accent, chips_);
    chips_list_[int(accent)] = chip;
    wrap->addWidget(chip);
  }
  wrap->addStretch(1);
  column->addWidget(chips_);
  if (appearance) connect(appearance, &AppearanceSettings::changed, this, &TodayHighlightSetting::render);
  // Sets the chips' selection and visibility for the first time, since the chips are created
  // without a selection.
  render();
}

void TodayHighlightSetting::render() {
  if (!appearance_) return;
  const bool on = appearance_->isTodayHighlightEnabled();
  toggle_->setChecked(on);
  chips_->setVisible(on);
  // Runs while the chips are hidden too, so they are right as soon as the highlight is turned on.
  for (ScheduleTodayAccent accent : kAccents) chips_list_[int(accent)]->setSelected(appearance_->todayAccent() == accent);
}

QString languageModeLabel(AppLanguageMode mode, const std::vector<AppLocale>& deviceLocales) {
  // Only the system mode looks at the device's locales: it becomes the language they resolve to
  // and is named like an explicit choice.
  if (mode == AppLanguageMode::system) mode = resolveLanguageSetting(resolveDeviceLocale(deviceLocales));
  return languageName(mode);
}

LanguageSettingRow::LanguageSettingRow(AppLanguageSettings* language, DeviceLocalesReader deviceLocales,
                                       std::function<void()> open, QWidget* parent)
    : QWidget(parent), language_(language), deviceLocales_(std::move(deviceLocales)), open_(std::move(open)) {
  setObjectName(QStringLiteral("appearance-language-setting"));
  // An empty reader is replaced before the first render(), which calls it without a test whenever
  // there are language settings.
  if (!deviceLocales_) deviceLocales_ = devicePreferredLocales;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  entry_ = new SettingsEntry({}, this);
  column->addWidget(entry_);
  if (language) connect(language, &AppLanguageSettings::changed, this, &LanguageSettingRow::render);
  render();
}

// Starts from fresh options each time, so everything the entry needs is set again here. The
// device's locales are read anew as well. Without language settings the row keeps its title and
// tap but gets no value.
void LanguageSettingRow::render() {
  SettingsEntryOptions options;
  options.title = QStringLiteral("语言");
  if (language_) options.value = languageModeLabel(language_->mode(), deviceLocales_());
  options.onTap = open_;
  entry_->setOptions(std::move(options));
}

// The text is in the language just chosen, not the one before. The system mode has no message and
// gives an empty string.
QString languageSwitchedText(AppLanguageMode mode) {
  switch (mode) {
    case AppLanguageMode::chinese:
      return QStringLiteral("已成功切换简体中文");
    case AppLanguageMode::traditionalChinese:
      return QStringLiteral("已成功切換繁體中文");
    case AppLanguageMode::english:
      return QStringLiteral("Successfully switched to English");
    case AppLanguageMode::system:
      break;
  }
  return {};
}

QCoro::Task<void> selectLanguageFromSettings(AppLanguageSettings* language, AppLanguageMode mode,
                                             QPointer<QWidget> page) {
  QPointer<AppLanguageSettings> settings(language);
  if (!settings) co_return;
  QCoro::Task<void> storing = settings->setLanguageMode(mode);
  // The toast waits for the write, so an exception from it leaves the success message out. A page
  // closed meanwhile loses only the toast; the request to store the language has already been
  // made.
  co_await std::move(storing);
  if (page) showToast(page, languageSwitchedText(mode), ZotaToastKind::success);
}

AppLanguageTile::AppLanguageTile(AppLanguageSettings* language, QWidget* parent) : QWidget(parent), language_(language) {
  setObjectName(QStringLiteral("app-language-tile"));
  auto* column = choiceColumn(this);
  for (int i = 0; i < 3; ++i) {
    const AppLanguageMode mode = kLanguages[i];
    auto* tile = new ChoiceOptionTile(QStringLiteral("app-language-") + enumValueName(mode), QVariant(int(mode)),
                                      language && language->mode() == mode, languageName(mode), false, this);
    connect(tile, &ChoiceOptionTile::chosen, this, [this](const QVariant& value) {
      const AppLanguageMode chosen = AppLanguageMode(value.toInt());
      // Choosing the current language again stops here, which avoids a needless write and a toast
      // about a switch that didn't happen.
      if (!language_ || language_->mode() == chosen) return;
      QCoro::Task<void> selecting = selectLanguageFromSettings(language_, chosen, QPointer<QWidget>(this));
      Q_UNUSED(selecting);
    });
    options_[i] = tile;
    column->addWidget(tile);
  }
  if (language) connect(language, &AppLanguageSettings::changed, this, &AppLanguageTile::render);
}

// Gives nullptr for a mode without a tile, such as system, so callers must test the result.
ChoiceOptionTile* AppLanguageTile::option(AppLanguageMode mode) const {
  for (int i = 0; i < 3; ++i)
    if (kLanguages[i] == mode) return options_[i];
  return nullptr;
}

void AppLanguageTile::render() {
  if (!language_) return;
  for (int i = 0; i < 3; ++i) options_[i]->setMarked(language_->mode() == kLanguages[i]);
}

std::optional<QString> updateStateText(const UpdateCheckState& state) {
  switch (state.kind()) {
    case UpdateCheckKind::idle:
      return QStringLiteral("自动检查");
    case UpdateCheckKind::unsupported:
      return QStringLiteral("当前平台不支持");
    case UpdateCheckKind::checking:
      return QStringLiteral("检查中");
    case UpdateCheckKind::upToDate:
      return QStringLiteral("已是最新");
    case UpdateCheckKind::available:
      return QStringLiteral("有新版本");
    case UpdateCheckKind::failed:
      // A failure is worded by the action that would be retried, so a website that didn't open
      // isn't reported as a failed check.
      switch (state.retryAction()) {
        case AppUpdateRetryAction::check:
          return QStringLiteral("检查失败");
        case AppUpdateRetryAction::openWebsite:
          return QStringLiteral("打开官网失败");
      }
      break;
  }
  // No text for a value outside the enumerators; the row then shows none.
  return std::nullopt;
}

std::optional<UpdateCheckToast> updateCheckToastOf(AppUpdateCheckOutcome outcome) {
  switch (outcome) {
    case AppUpdateCheckOutcome::available:
      // A found update is announced by the modal in runManualUpdateCheck, so there is no toast.
      return std::nullopt;
    case AppUpdateCheckOutcome::upToDate:
      return UpdateCheckToast{QStringLiteral("当前已是最新版本"), ZotaToastKind::info};
    case AppUpdateCheckOutcome::failed:
      return UpdateCheckToast{QStringLiteral("检查更新失败"), ZotaToastKind::danger};
    case AppUpdateCheckOutcome::unsupported:
      return UpdateCheckToast{QStringLiteral("当前平台不支持官网更新检查"), ZotaToastKind::warning};
  }
  return std::nullopt;
}

// Runs one check and reports it on the row: a modal for a found update, otherwise a toast.
// versionText is a copy, so a later setVersionText() on the tile doesn't alter the text of a
// running check.
QCoro::Task<void> runManualUpdateCheck(AppUpdateService* service, QString versionText, QPointer<QWidget> row) {
  QPointer<AppUpdateService> updates(service);
  if (!updates) co_return;
  AppUpdateCheckOutcome outcome = AppUpdateCheckOutcome::failed;
  try {
    QCoro::Task<AppUpdateCheckOutcome> checking = updates->checkForUpdatesNow(true);
    const AppUpdateCheckOutcome checked = co_await std::move(checking);
    outcome = checked;
  } catch (...) {
    // An exception is treated like a reported failure, so the user gets the failure toast instead
    // of silence.
    outcome = AppUpdateCheckOutcome::failed;
  }
  // Both may have been destroyed during the check: the row is needed to show anything, the service
  // for the modal.
  if (!row || !updates) co_return;
  if (outcome == AppUpdateCheckOutcome::available) {
    showSoftwareUpdateModal(row, updates, versionText);
    co_return;
  }
  if (const std::optional<UpdateCheckToast> toast = updateCheckToastOf(outcome)) showToast(row, toast->text, toast->kind);
}

UpdateCheckTile::UpdateCheckTile(AppUpdateService* service, QString versionText, QWidget* parent)
    : QWidget(parent), service_(service), versionText_(std::move(versionText)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  entry_ = new SettingsEntry({}, this);
  column->addWidget(entry_);
  if (service) connect(service, &AppUpdateService::changed, this, &UpdateCheckTile::render);
  render();
}

void UpdateCheckTile::setVersionText(QString versionText) {
  versionText_ = std::move(versionText);
  render();
}

void UpdateCheckTile::render() {
  SettingsEntryOptions options;
  options.title = QStringLiteral("检查更新");
  options.key = QStringLiteral("app-update-check-tile");
  // Without a service the row shows only its title, with neither a value nor a tap handler.
  if (service_) {
    const UpdateCheckState& state = service_->state();
    options.value = updateStateText(state);
    // An offer ends the busy look even while the service is working: busy with an offer gives true
    // && !true = false.
    options.busy = (service_->isUpdateServiceBusy() || service_->isCheckRunning()) && !state.offer();
    options.onTap = [this] {
      // Reads versionText_ at the tap, so the check gets the latest text.
      QCoro::Task<void> checking = runManualUpdateCheck(service_, versionText_, QPointer<QWidget>(this));
      Q_UNUSED(checking);
    };
  }
  entry_->setOptions(std::move(options));
}

}  // namespace zota

#include "moc_appearance_rows.cpp"
