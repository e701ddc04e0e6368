#include "app/settings/app_update_service.h"

#include "app/base/build_settings.h"
#include "app/base/errors.h"
#include "app/base/preferences_store.h"

namespace zota {
namespace {

using namespace std::chrono_literals;

const QString lastCheckKey = QStringLiteral("app_update.last_automatic_check");
const QString deferredVersionKey = QStringLiteral("app_update.deferred_version");
const QString deferredUntilKey = QStringLiteral("app_update.deferred_until");

QCoro::Task<void> finishedLoad() { co_return; }

// Years 1 to 9999 (what the stored forms can be written back as); anything else fails the load.
std::optional<Instant> storedTime(PreferencesStore& preferences, const QString& key) {
  const std::optional<qint64> milliseconds = preferences.readInt(key);
  if (!milliseconds) return std::nullopt;
  constexpr qint64 earliest = -62135596800000;  // 0001-01-01
  constexpr qint64 latest = 253402300799999;    // 9999-12-31
  if (*milliseconds < earliest || *milliseconds > latest) throw FormatError(QStringLiteral("Invalid update time"));
  return fromEpochMilliseconds(*milliseconds);
}

// Held back while `since` lies less than `seconds` in the past; a time in the future holds nothing back.
bool isWithin(const std::optional<Instant>& since, Instant now, qint64 seconds) {
  return since && now >= *since && now - *since < std::chrono::seconds(seconds);
}

}  // namespace

AppUpdateService::AppUpdateService(Options options, QObject* parent)
    : QObject(parent),
      preferences_(*options.preferences),
      clock_(options.clock ? *options.clock : systemClock()),
      sleeper_(options.sleeper ? *options.sleeper : systemSleeper()),
      options_(std::move(options)),
      tick_(sleeper_) {
  Q_ASSERT(options_.preferences);
  if (!options_.policyClient.clock) options_.policyClient.clock = &clock_;
}

AppUpdateService::~AppUpdateService() { disposeAppUpdateService(); }

std::unique_ptr<DesktopUpdateController> AppUpdateService::createDesktopUpdateController() {
  auto client = std::make_shared<UpdatePolicyClient>(preferences_, options_.policyClient);
  return std::make_unique<DesktopUpdateController>(std::move(client), options_.launcher, options_.runningBuild);
}

QCoro::Task<void> AppUpdateService::ensureUpdateServiceLoaded() {
  if (loaded_) return finishedLoad();
  return loadFlight_.run([this] { return loadUpdateSchedulingState(); });
}

QCoro::Task<void> AppUpdateService::loadUpdateSchedulingState() {
  const QPointer<AppUpdateService> self(this);
  try {
    lastCheck_ = storedTime(preferences_, lastCheckKey);
    deferredVersion_ = preferences_.readText(deferredVersionKey);
    deferredUntil_ = storedTime(preferences_, deferredUntilKey);
    std::unique_ptr<DesktopUpdateController> created = createDesktopUpdateController();
    if (disposed_) {
      created->dispose();
      co_return;
    }
    controller_ = std::move(created);
    connect(controller_.get(), &DesktopUpdateController::changed, this, &AppUpdateService::syncUpdateServiceState);
    QCoro::Task<void> restoring = controller_->restoreCachedUpdateOffer();
    co_await std::move(restoring);
    // Disposed meanwhile: dispose() has disposed the controller; nothing is published.
    if (!self || self->disposed_) co_return;
    syncUpdateServiceState();
    if (controller_->wantsPeriodicWork()) startTick();
    setUpdateAppActive(foreground_);
    const UpdateTimingPolicy timing = effectiveUpdateTiming();
    if (isTriggerEnabled(timing, UpdateTrigger::startup) && !isWithin(lastCheck_, clock_.now(), timing.cacheSeconds)) {
      startupCheckRan_ = true;
      QCoro::Task<AppUpdateCheckOutcome> startup = checkForUpdatesNow(pendingInteractive_);
      Q_UNUSED(startup);  // runs on by itself; callers join it as the check in flight
    }
  } catch (const std::exception&) {
    if (self && !self->disposed_) applyUpdateCheckState(UpdateCheckState::failed(std::nullopt, AppUpdateRetryAction::check));
  }
  if (self) self->loaded_ = true;
}

void AppUpdateService::startTick() {
  tick_.start(30s, [self = QPointer<AppUpdateService>(this)] {
    if (!self) return;
    QCoro::Task<void> ticking = self->updateServiceTick();
    Q_UNUSED(ticking);
  });
}

void AppUpdateService::syncUpdateServiceState() {
  if (!controller_) return;
  applyUpdateCheckState(controller_->state());
}

void AppUpdateService::applyUpdateCheckState(const UpdateCheckState& state) {
  if (state.isSameAs(state_)) return;
  state_ = state;
  if (const std::optional<UpdateOffer>& offer = state.offer()) {
    if (offer->isMandatory) {
      mandatoryOffer_ = offer;
    } else {
      mandatoryOffer_.reset();
    }
  } else if (state.is(UpdateCheckKind::available) || state.is(UpdateCheckKind::upToDate) ||
             state.is(UpdateCheckKind::unsupported)) {
    mandatoryOffer_.reset();
  }
  if (!disposed_) emit changed();
}

UpdateTimingPolicy AppUpdateService::effectiveUpdateTiming() const {
  return controller_ ? controller_->policyClient().timing() : defaultUpdateTiming();
}

bool AppUpdateService::isMandatoryOfferActive() const {
  return mandatoryOffer_ && (!mandatoryOffer_->validUntil || clock_.now() < *mandatoryOffer_->validUntil);
}

std::optional<UpdateOffer> AppUpdateService::activeMandatoryOffer() const {
  if (!isMandatoryOfferActive()) return std::nullopt;
  return mandatoryOffer_;
}

bool AppUpdateService::shouldPresentOffer(const UpdateOffer& offer) const {
  if (offer.isMandatory) return true;
  return !(deferredVersion_ == offerKey(offer) && deferredUntil_ && clock_.now() < *deferredUntil_);
}

void AppUpdateService::setUpdateAppActive(bool foreground) {
  foreground_ = foreground;
  if (!eventStream_) {
    QUrl events = options_.policyClient.policyUrl.isEmpty() ? QUrl(buildSettingText(BuildSetting::updatePolicyUrl))
                                                            : options_.policyClient.policyUrl;
    events.setPath(events.path() + QStringLiteral("/events"));
    UpdatePolicyEventStream::ClientFactory clients = options_.eventClients;
    if (!clients) clients = [tls = options_.policyClient.tls] { return createHttpClient(6, tls); };
    eventStream_ = std::make_unique<UpdatePolicyEventStream>(
        events, [self = QPointer<AppUpdateService>(this)](qint64 revision) {
          if (self) self->noteAnnouncedUpdateRevision(revision);
        },
        std::move(clients), sleeper_);
  }
  const bool streaming = !disposed_ && foreground && controller_ &&
                         isTriggerEnabled(effectiveUpdateTiming(), UpdateTrigger::remoteEvent);
  eventStream_->setEventStreamEnabled(streaming);
  if (!foreground) debounceTicket_ = 0;
}

void AppUpdateService::noteAnnouncedUpdateRevision(qint64 revision) {
  if (disposed_) return;
  const qint64 known = controller_ ? controller_->policyClient().revision() : 0;
  if (revision <= known) return;
  highestAnnouncedRevision_ = std::max(highestAnnouncedRevision_, revision);
  if (debounceTicket_ != 0) return;
  debounceTicket_ = ++nextTicket_;
  QCoro::Task<void> waiting = fireRemoteEventCheck(this, &sleeper_, debounceTicket_,
                                                  std::chrono::seconds(effectiveUpdateTiming().eventDebounceSeconds));
  Q_UNUSED(waiting);
}

QCoro::Task<void> AppUpdateService::fireRemoteEventCheck(QPointer<AppUpdateService> self, Sleeper* sleeper,
                                                         quint64 ticket, std::chrono::seconds delay) {
  co_await sleeper->sleepFor(delay);
  if (!self || self->debounceTicket_ != ticket) co_return;
  self->debounceTicket_ = 0;
  QCoro::Task<void> checking = self->handleUpdateTrigger(UpdateTrigger::remoteEvent);
  co_await std::move(checking);
}

QCoro::Task<void> AppUpdateService::handleUpdateTrigger(UpdateTrigger trigger) {
  const QPointer<AppUpdateService> self(this);
  QCoro::Task<void> loading = ensureUpdateServiceLoaded();
  co_await std::move(loading);
  if (!self || disposed_ || !foreground_) co_return;
  if (!isTriggerEnabled(effectiveUpdateTiming(), trigger)) co_return;
  if (trigger == UpdateTrigger::remoteEvent) {
    if (isUpdateServiceBusy()) co_return;
    QCoro::Task<AppUpdateCheckOutcome> checking = checkForUpdatesNow(false);
    co_await std::move(checking);
    co_return;
  }
  QCoro::Task<void> automatic = runAutomaticUpdateCheck();
  co_await std::move(automatic);
}

QCoro::Task<void> AppUpdateService::runAutomaticUpdateCheck() {
  const QPointer<AppUpdateService> self(this);
  QCoro::Task<void> loading = ensureUpdateServiceLoaded();
  co_await std::move(loading);
  if (!self || disposed_) co_return;
  const UpdateTimingPolicy timing = effectiveUpdateTiming();
  const Instant now = clock_.now();
  if (isWithin(lastFailure_, now, timing.retrySeconds)) co_return;
  if (isWithin(lastCheck_, now, timing.cacheSeconds)) co_return;
  if (isUpdateServiceBusy()) co_return;
  QCoro::Task<AppUpdateCheckOutcome> checking = checkForUpdatesNow(false);
  co_await std::move(checking);
}

QCoro::Task<AppUpdateCheckOutcome> AppUpdateService::checkForUpdatesNow(bool interactive) {
  const QPointer<AppUpdateService> self(this);
  const bool hadController = controller_ != nullptr;
  if (!hadController) {
    if (interactive) pendingInteractive_ = true;
    QCoro::Task<void> loading = ensureUpdateServiceLoaded();
    co_await std::move(loading);
    if (!self) co_return AppUpdateCheckOutcome::failed;
  }
  if (!controller_ || disposed_) co_return AppUpdateCheckOutcome::failed;
  if (!hadController && startupCheckRan_ && !state_.is(UpdateCheckKind::idle) && !state_.is(UpdateCheckKind::checking)) {
    userVisibleCheck_ = interactive;
    co_return outcomeOfState(state_);
  }
  userVisibleCheck_ = checkFlight_.isRunning() ? (userVisibleCheck_ || interactive) : interactive;
  QCoro::Task<AppUpdateCheckOutcome> joined = startOrJoinCheck();
  const AppUpdateCheckOutcome outcome = co_await std::move(joined);
  // The run's last state change came while it still counted as running; rows showing it busy need one more.
  if (self && !disposed_ && !checkFlight_.isRunning()) emit changed();
  co_return outcome;
}

QCoro::Task<AppUpdateCheckOutcome> AppUpdateService::startOrJoinCheck() {
  return checkFlight_.run([self = QPointer<AppUpdateService>(this)] { return runUpdateCheck(self); });
}

QCoro::Task<AppUpdateCheckOutcome> AppUpdateService::runUpdateCheck(QPointer<AppUpdateService> self) {
  if (!self || !self->controller_) co_return AppUpdateCheckOutcome::failed;
  const QPointer<DesktopUpdateController> controller(self->controller_.get());
  QCoro::Task<AppUpdateCheckOutcome> checking = controller->checkForDesktopUpdate();
  const AppUpdateCheckOutcome outcome = co_await std::move(checking);
  if (!self) co_return outcome;
  const Instant now = self->clock_.now();
  if (outcome == AppUpdateCheckOutcome::failed) {
    self->lastFailure_ = now;
  } else if (outcome != AppUpdateCheckOutcome::unsupported) {
    self->lastFailure_.reset();
    self->lastCheck_ = now;
    try {
      co_await self->preferences_.setInt(lastCheckKey, toEpochMilliseconds(now));
    } catch (const PreferencesError&) {
      // Kept in memory; a restart may check once more.
    }
  }
  if (!self || self->disposed_) co_return outcome;
  self->syncUpdateServiceState();
  // A new policy may switch the event stream on or off.
  self->setUpdateAppActive(self->foreground_);
  co_return outcome;
}

QCoro::Task<void> AppUpdateService::updateServiceTick() {
  const QPointer<AppUpdateService> self(this);
  if (disposed_ || !foreground_) co_return;
  if (!isUpdateServiceBusy() && controller_) {
    const QPointer<DesktopUpdateController> controller(controller_.get());
    QCoro::Task<void> refreshing = controller->refreshDesktopUpdateOffer();
    co_await std::move(refreshing);
    if (!self || disposed_) co_return;
  }
  emit changed();
  const qint64 adopted = controller_ ? controller_->policyClient().revision() : 0;
  const Instant now = clock_.now();
  const bool failureHoldsBack =
      lastFailure_ && !(now >= *lastFailure_ && now - *lastFailure_ >= std::chrono::seconds(effectiveUpdateTiming().retrySeconds));
  if (highestAnnouncedRevision_ > adopted && !failureHoldsBack) {
    QCoro::Task<void> remote = handleUpdateTrigger(UpdateTrigger::remoteEvent);
    co_await std::move(remote);
    if (!self || disposed_) co_return;
  }
  QCoro::Task<void> periodic = handleUpdateTrigger(UpdateTrigger::periodic);
  co_await std::move(periodic);
}

QCoro::Task<void> AppUpdateService::deferUpdateOffer(UpdateOffer offer) {
  if (offer.isMandatory || disposed_) co_return;
  const UpdateTimingPolicy timing = effectiveUpdateTiming();
  const QString key = offerKey(offer);
  const Instant until = clock_.now() + std::chrono::seconds(std::max(timing.deferSeconds, timing.repeatSeconds));
  deferredVersion_ = key;
  deferredUntil_ = until;
  // Both writes are queued before the first await: the store's chain holds them, and nothing here touches
  // the service or the store again, which may both be gone by the time the writes end.
  QCoro::Task<void> writingVersion = preferences_.setText(deferredVersionKey, key);
  QCoro::Task<void> writingUntil = preferences_.setInt(deferredUntilKey, toEpochMilliseconds(until));
  try {
    co_await std::move(writingVersion);
  } catch (const PreferencesError&) {
    // Deferred for this run only.
  }
  try {
    co_await std::move(writingUntil);
  } catch (const PreferencesError&) {
  }
}

bool AppUpdateService::openUpdateWebsite() {
  if (!controller_ || disposed_) return false;
  controller_->openDesktopUpdateDownload();
  syncUpdateServiceState();
  return !state_.is(UpdateCheckKind::failed);
}

void AppUpdateService::disposeAppUpdateService() {
  if (disposed_) return;
  disposed_ = true;
  tick_.stop();
  debounceTicket_ = 0;
  if (eventStream_) eventStream_->setEventStreamEnabled(false);
  if (controller_) {
    disconnect(controller_.get(), nullptr, this, nullptr);
    controller_->dispose();
  }
}

}  // namespace zota

#include "moc_app_update_service.cpp"
