/*
 * Shows the mail radar's range as one settings row and carries a new choice through to the
 * account. A tap leads to chooseRadarRange and the picked number to saveRadarRange, which checks
 * the host's permission, obtains a controller, reads the policy, asks for consent if needed and
 * then writes. MailRadarSettingsState holds what these coroutines share: loading, saving and the
 * section's controller. Its changes and the host's both lead to render(), which sets the row's
 * options anew. The coroutines test an AliveGuard on that state after a wait, because the section
 * can be destroyed while they are suspended.
 */
#include "app/core/user/mail_radar_settings_section.h"

#include "app/core/user/settings_choice_picker.h"
#include "app/core/user/settings_entry.h"
#include "app/mail/radar/mail_radar_controller.h"
#include "app/mail/radar/mail_radar_host.h"
#include "app/mail/radar/mail_radar_preferences.h"
#include "app/mail/radar/mail_source_store.h"
#include "app/mail/radar/radar_consent_text.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/confirm_dialog.h"
#include "app/ui/navigation/route.h"
#include "app/ui/notices/toast.h"
#include "app/ui/state/alive_guard.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme_tokens.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <exception>

namespace zota {

namespace {

// The policy's own record of the consent: both "enabled" and "current" true.
bool policyConsentIsCurrent(const Json& policy) {
  // A default-constructed policy is null and gives false here, as does a missing consent or one
  // that is not an object.
  if (!policy.is_object()) return false;
  const auto consent = policy.find("consent");
  if (consent == policy.end() || !consent->is_object()) return false;
  const auto enabled = consent->find("enabled");
  const auto current = consent->find("current");
  // The type tests must come before get<bool>(), which throws on a value that is not a boolean.
  // With "enabled" true and "current" false the answer is false.
  return enabled != consent->end() && enabled->is_boolean() && enabled->get<bool>() && current != consent->end() &&
         current->is_boolean() && current->get<bool>();
}

void warn(QWidget* context, const QString& text) { showToast(context, text, ZotaToastKind::warning); }

// Emits the section's end of a save when the coroutine frame goes, on every way out.
class SaveEnd {
 public:
  // As a local of saveRadarRange it is destroyed at co_return, before a coroutine awaiting the
  // save resumes, so the signal comes first.
  explicit SaveEnd(MailRadarSettingsSection* section) : section_(section) {}
  ~SaveEnd() {
    if (section_) emit section_->radarRangeSaveEnded();
  }

 private:
  // Becomes null when the section is deleted, which is why a save that finishes late emits
  // nothing.
  QPointer<MailRadarSettingsSection> section_;
};

}  // namespace

QString mailRadarRangeLabel(int days) {
  return days == 0 ? QStringLiteral("不使用") : QString::number(days) + QStringLiteral(" 天");
}

Route* showMailRadarRangePicker(QWidget* context, int current) {
  SettingsChoicePicker picker;
  picker.title = QStringLiteral("邮件雷达");
  picker.frameKey = QStringLiteral("mail-radar-range-modal");
  picker.keyPrefix = QStringLiteral("mail-radar-range-");
  // The number travels with its label and comes back as the route's result, so the labels are
  // never parsed.
  for (const int days : kMailRadarRangeChoices) picker.choices.append({days, mailRadarRangeLabel(days)});
  picker.selected = current;
  picker.maxHeight = 360;
  return showSettingsChoicePicker(context, picker);
}

// Both parameters are taken by value: the coroutine frame keeps its own copies while the dialog is
// open, whatever the caller does with its list.
QCoro::Task<bool> askMailRadarConsent(QPointer<QWidget> context, QStringList paragraphs) {
  ConfirmQuestion question;
  question.title = QStringLiteral("启用邮件雷达");
  // value(0) yields an empty string for an empty list instead of failing, and mid(1) is then empty
  // too.
  question.body = paragraphs.value(0);
  question.moreParagraphs = paragraphs.mid(1);
  question.confirmLabel = QStringLiteral("同意");
  question.accent = true;
  question.objectPrefix = QStringLiteral("mail-radar-consent");
  question.width = 420;
  QCoro::Task<bool> asking = askConfirmation(context, std::move(question));
  co_return co_await std::move(asking);
}

void MailRadarSettingsState::setLoading(bool loading) {
  // The disposal test comes first, so a disposed state is neither written nor announced; setting
  // the same value again emits nothing.
  if (!isDisposed() && assignIfChanged(loading_, loading)) emit changed();
}

void MailRadarSettingsState::setSaving(bool saving) {
  if (!isDisposed() && assignIfChanged(saving_, saving)) emit changed();
}

void MailRadarSettingsState::setController(std::shared_ptr<MailRadarController> controller) {
  if (isDisposed() || controller == controller_) return;
  // The old connection goes before the pointer is replaced. The host may still share the previous
  // controller, whose later changes would otherwise keep redrawing this section.
  QObject::disconnect(controllerConnection_);
  controller_ = std::move(controller);
  if (controller_) controllerConnection_ = listen(controller_.get(), &MailRadarController::changed, [this] { emit changed(); });
  // Emitted for a null controller too, so that the row falls back to what the host offers.
  emit changed();
}

MailRadarSettingsSection::MailRadarSettingsSection(MailRadarHost* host, QWidget* parent)
    : QWidget(parent), host_(host), state_(new MailRadarSettingsState(this)) {
  Q_ASSERT(host);
  setObjectName(QStringLiteral("mail-radar-settings-section"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  row_ = new SettingsEntry({});
  column->addWidget(row_);

  // The host's reason it cannot confirm the permission, and the control that asks again.
  retryRow_ = new QWidget(this);
  auto* retryLayout = new QHBoxLayout(retryRow_);
  retryLayout->setContentsMargins(16, 0, 8, 10);
  retryLayout->setSpacing(8);
  unavailable_ = new ToneText(QString(), 13, 400, tone::of(&AppThemeTokens::textSecondary), retryRow_);
  unavailable_->setObjectName(QStringLiteral("mail-radar-unavailable-text"));
  unavailable_->setWordWrap(true);
  retryLayout->addWidget(unavailable_, 1);
  QPointer<MailRadarSettingsSection> self(this);
  retry_ = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("重新检查权限"), [self] {
    // A press that arrives while a check is running is dropped, so two checks do not overlap from
    // here.
    if (!self || self->isBusy()) return;
    // Dropping the task does not cancel it: a QCoro coroutine starts at once and runs on to its
    // end without its Task object.
    QCoro::Task<void> checking = self->recheckRadarPermission();
    Q_UNUSED(checking);
  }, retryRow_);
  retry_->setObjectName(QStringLiteral("mail-radar-permission-retry"));
  retryLayout->addWidget(retry_, 0, Qt::AlignVCenter);
  column->addWidget(retryRow_);

  state_->listen(host, &MailRadarHost::changed, [this] { render(); });
  connect(state_, &ScreenState::changed, this, [this] { render(); });
  // loading_ starts as true, so this first render already shows "正在加载" with no tap handler, before
  // the check below has begun.
  render();
  QCoro::Task<void> checking = recheckRadarPermission();
  Q_UNUSED(checking);
}

// Disposed here, before QWidget's destructor deletes the state as a child, so suspended coroutines
// find their guard ended and render() does nothing more.
MailRadarSettingsSection::~MailRadarSettingsSection() { state_->dispose(); }

std::shared_ptr<MailRadarController> MailRadarSettingsSection::shownController() const {
  // The section's own controller wins; the host's stands in until a check or a save has set one.
  if (state_->controller()) return state_->controller();
  return host_ ? host_->controller() : nullptr;
}

bool MailRadarSettingsSection::isBusy() const { return state_->isLoading() || (host_ && host_->isChecking()); }

int MailRadarSettingsSection::currentDays() const {
  const std::shared_ptr<MailRadarController> controller = shownController();
  // A controller that still holds 30 days counts as 0 while the host says the radar is not
  // available.
  return host_ && controller && host_->isMailRadarAvailable() ? controller->lookbackDays() : 0;
}

bool MailRadarSettingsSection::isDenied() const {
  // An unconfirmed permission is not a refusal: until the host has checked, this is false.
  return host_ && host_->isPermissionChecked() && !host_->isAllowed();
}

QString MailRadarSettingsSection::valueText() const {
  if (isBusy() || state_->isSaving()) return QStringLiteral("正在加载");
  return mailRadarRangeLabel(currentDays());
}

void MailRadarSettingsSection::render() {
  if (state_->isDisposed()) return;
  SettingsEntryOptions options;
  options.title = QStringLiteral("邮件雷达");
  options.key = QStringLiteral("mail-radar-range-selector");
  options.value = valueText();
  // Without onTap the row is not interactive; that is how it is locked during a check or a save.
  if (!isBusy() && !state_->isSaving()) {
    QPointer<MailRadarSettingsSection> self(this);
    options.onTap = [self] {
      if (!self) return;
      QCoro::Task<void> choosing = self->chooseRadarRange();
      Q_UNUSED(choosing);
    };
  }
  row_->setOptions(std::move(options));
  const std::optional<QString> text = host_ ? host_->unavailableText() : std::nullopt;
  unavailable_->setSourceText(text.value_or(QString()));
  retryRow_->setVisible(text.has_value());
  retry_->setEnabled(!isBusy());
}

QCoro::Task<void> MailRadarSettingsSection::recheckRadarPermission() {
  const AliveGuard alive(state_);
  // A local copy, because after the wait below `this` may be gone and host_ with it.
  QPointer<MailRadarHost> host(host_);
  if (!host) co_return;
  state_->setLoading(true);
  std::shared_ptr<MailRadarController> controller;
  try {
    QCoro::Task<std::shared_ptr<MailRadarController>> preparing = host->prepareRadarForSettings();
    controller = co_await std::move(preparing);
  } catch (const std::exception&) {
    // No controller: the row shows "不使用" and the host's text says why.
  }
  if (!alive) co_return;
  // The controller is set before loading ends, so the row does not leave "正在加载" with an outdated
  // range. After a failure this stores null and drops an earlier controller.
  state_->setController(std::move(controller));
  state_->setLoading(false);
}

QCoro::Task<void> MailRadarSettingsSection::chooseRadarRange() {
  const AliveGuard alive(state_);
  if (isBusy() || state_->isSaving()) co_return;
  Route* picker = nullptr;
  try {
    // A denied permission preselects "不使用" whatever range the controller holds.
    picker = showMailRadarRangePicker(this, isDenied() ? 0 : currentDays());
  } catch (const StateError&) {
    co_return;  // no navigator above the section
  }
  QCoro::Task<QVariant> picking = picker->result();
  const QVariant picked = co_await std::move(picking);
  // Dismissal gives an invalid QVariant, while "不使用" is a valid 0 and goes on to the save.
  if (!alive || !picked.isValid()) co_return;
  QCoro::Task<void> saving = saveRadarRange(picked.toInt());
  co_await std::move(saving);
}

QCoro::Task<void> MailRadarSettingsSection::saveRadarRange(int days) {
  const AliveGuard alive(state_);
  const SaveEnd end(this);
  QPointer<MailRadarHost> host(host_);
  // Tested again although the row was free when tapped: the host may have begun a check while the
  // picker was open. The save then ends without a toast, but SaveEnd still reports it.
  if (!host || state_->isSaving() || host->isChecking() || state_->isLoading()) co_return;
  // Unconfirmed is tested before refused, since isAllowed() says little until the check is done.
  // Both tests skip 0, so the radar can be switched off without the permission.
  if (days > 0 && !host->isPermissionChecked()) {
    warn(this, host->unavailableText().value_or(MailRadarHost::permissionUnavailableText));
    co_return;
  }
  if (days > 0 && !host->isAllowed()) {
    warn(this, refusedText);
    co_return;
  }

  std::shared_ptr<MailRadarController> controller = state_->controller();
  if (!controller) {
    try {
      QCoro::Task<std::shared_ptr<MailRadarController>> preparing = host->prepareRadarForSettings();
      controller = co_await std::move(preparing);
    } catch (const std::exception&) {
      controller.reset();
    }
    if (!alive) co_return;
    if (!controller) {
      warn(this, notPreparedText);
      co_return;
    }
  }

  Json policy;
  if (days > 0) {
    bool read = false;
    try {
      QCoro::Task<Json> reading = controller->mailSourceStore().refreshMailSourcePolicy(controller->account());
      policy = co_await std::move(reading);
      // Set after the wait has succeeded, it tells a failed read from a policy that was read.
      read = true;
    } catch (const std::exception&) {
    }
    if (!alive) co_return;
    if (!read) {
      warn(this, policyUnreadableText);
      co_return;
    }
    // Either record missing is enough to ask: a consent current in the policy but unknown to the
    // controller still opens the dialog.
    if (!controller->consent() || !policyConsentIsCurrent(policy)) {
      // The user is never asked to agree to a text with holes in it.
      const std::optional<QStringList> paragraphs = mailRadarConsentParagraphs(policy);
      if (!paragraphs) {
        warn(this, policyUnreadableText);
        co_return;
      }
      QCoro::Task<bool> asking = askMailRadarConsent(QPointer<QWidget>(this), *paragraphs);
      const bool agreed = co_await std::move(asking);
      if (!agreed || !alive) co_return;
    }
  }

  // Saving starts after the dialog, so the row does not read "正在加载" while the user is still
  // deciding.
  state_->setSaving(true);
  bool failed = false;
  try {
    if (days == 0) {
      QCoro::Task<void> switching = controller->disableRadar();
      co_await std::move(switching);
    } else {
      QCoro::Task<qint64> consenting =
          MailRadarPreferences::putMailSourceConsent(controller->mailSourceStore(), controller->account(), days, policy);
      // The consent must be stored first: its version is what applyConsentedRange needs, and a
      // throw here skips the new range.
      const qint64 version = co_await std::move(consenting);
      QCoro::Task<void> applying = controller->applyConsentedRange(days, version);
      co_await std::move(applying);
    }
    if (host) {
      QCoro::Task<void> starting = host->ensureRadarStarted();
      co_await std::move(starting);
    }
    // A save can succeed and still have something to tell, such as a switch-off that waits for the
    // network.
    if (alive && controller->statusText()) warn(this, *controller->statusText());
  } catch (const std::exception&) {
    failed = true;
  }
  if (failed && alive) warn(this, saveFailedText);
  if (!alive) co_return;
  // A failed save comes through here too, so saving is cleared on both paths. The host's
  // controller is preferred, keeping the section on the same object as the host.
  std::shared_ptr<MailRadarController> kept = host && host->controller() ? host->controller() : controller;
  state_->setController(std::move(kept));
  state_->setSaving(false);
}

}  // namespace zota

#include "moc_mail_radar_settings_section.cpp"
