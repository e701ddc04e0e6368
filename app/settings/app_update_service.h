// AppUpdateService: the application's one update service, created and owned by the root state.
//
// It keeps a copy of the desktop controller's UpdateCheckState (states compared by identity), the
// mandatory offer that must stay shown, and decides when checks run: the startup check inside the one
// load, the triggers the root state fires (resume, navigation, login) held back by the policy's cache
// and retry times, the 30 s tick (cache refresh, periodic trigger, announced revisions still above the
// adopted one), and the event stream's announced revisions after their debounce (these pass the cache
// time, not a running check). At most one check runs: triggers, the tick and interactive requests join
// it. A put-off offer is deferred for the larger of the policy's defer and repeat times.
//
// In the background no trigger checks, the event stream is closed and no debounce is pending; the tick
// keeps its timer but does nothing. Stored: "app_update.last_automatic_check", "app_update.deferred_version"
// and "app_update.deferred_until" (milliseconds since the epoch). Time runs on the injected clock and
// sleeper. After dispose nothing notifies, timers and connections are closed and the controller is
// disposed; a load that ends after dispose disposes its controller unpublished. UI thread only.
#pragma once

#include "app/base/clock.h"
#include "app/base/periodic_timer.h"
#include "app/base/single_flight.h"
#include "app/settings/desktop_update_controller.h"
#include "app/settings/update_check_state.h"
#include "app/settings/update_policy_event_stream.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

class PreferencesStore;

class AppUpdateService : public QObject {
  Q_OBJECT

 public:
  struct Options {
    PreferencesStore* preferences = nullptr;  // required; outlives the service
    Clock* clock = nullptr;                   // default: systemClock()
    Sleeper* sleeper = nullptr;               // default: systemSleeper()
    // What createDesktopUpdateController builds from.
    UpdatePolicyClient::Options policyClient;
    UpdateLinkLauncher launcher;
    std::function<std::optional<qint64>()> runningBuild;  // default: the build's number
    // Clients of the event connections; default: createHttpClient with policyClient.tls.
    UpdatePolicyEventStream::ClientFactory eventClients;
  };

  explicit AppUpdateService(Options options, QObject* parent = nullptr);
  ~AppUpdateService() override;

  // The one load: stored scheduling values, the controller, its restored offer, the tick, the event
  // stream and the startup check when due. Every call returns (a wait for) the same load.
  QCoro::Task<void> ensureUpdateServiceLoaded();
  QCoro::Task<void> handleUpdateTrigger(UpdateTrigger trigger);
  QCoro::Task<AppUpdateCheckOutcome> checkForUpdatesNow(bool interactive = true);
  QCoro::Task<void> runAutomaticUpdateCheck();
  QCoro::Task<void> updateServiceTick();
  // Not for a mandatory offer.
  QCoro::Task<void> deferUpdateOffer(UpdateOffer offer);
  void setUpdateAppActive(bool foreground);
  // The event stream's callback.
  void noteAnnouncedUpdateRevision(qint64 revision);
  // Copies the controller's state in (nothing when it is the same state object).
  void syncUpdateServiceState();
  void disposeAppUpdateService();

  // The update dialog's download button: opens the offer's page through the controller and copies its
  // state; true unless the state is failed afterwards. Without a controller nothing happens (false).
  bool openUpdateWebsite();

  std::unique_ptr<DesktopUpdateController> createDesktopUpdateController();

  const UpdateCheckState& state() const { return state_; }
  DesktopUpdateController* controller() const { return controller_.get(); }
  bool isUpdateServiceBusy() const { return state_.isBusy(); }
  UpdateTimingPolicy effectiveUpdateTiming() const;
  const std::optional<UpdateOffer>& mandatoryOffer() const { return mandatoryOffer_; }
  // A mandatory offer whose policy has not gone stale.
  bool isMandatoryOfferActive() const;
  std::optional<UpdateOffer> activeMandatoryOffer() const;
  // False only for a non-mandatory offer put off until a time still ahead.
  bool shouldPresentOffer(const UpdateOffer& offer) const;
  // Whether the check whose result is shown was asked for by the user.
  bool isUserVisibleCheck() const { return userVisibleCheck_; }
  bool isUpdateModalOpen() const { return updateModalOpen_; }
  void setUpdateModalOpen(bool open) { updateModalOpen_ = open; }

  bool isLoaded() const { return loaded_; }
  bool isDisposed() const { return disposed_; }
  bool isInForeground() const { return foreground_; }
  bool isCheckRunning() const { return checkFlight_.isRunning(); }
  bool hasStartupCheckRun() const { return startupCheckRan_; }
  const std::optional<Instant>& lastCheckTime() const { return lastCheck_; }
  const std::optional<Instant>& lastFailureTime() const { return lastFailure_; }
  const std::optional<QString>& deferredVersion() const { return deferredVersion_; }
  const std::optional<Instant>& deferredUntil() const { return deferredUntil_; }
  qint64 highestAnnouncedRevision() const { return highestAnnouncedRevision_; }
  bool isDebouncePending() const { return debounceTicket_ != 0; }
  bool isTickRunning() const { return tick_.isActive(); }
  // Created on first use by setUpdateAppActive.
  UpdatePolicyEventStream* eventStream() const { return eventStream_.get(); }
  Clock& clock() const { return clock_; }

 signals:
  void changed();

 private:
  QCoro::Task<void> loadUpdateSchedulingState();
  QCoro::Task<AppUpdateCheckOutcome> startOrJoinCheck();
  static QCoro::Task<AppUpdateCheckOutcome> runUpdateCheck(QPointer<AppUpdateService> self);
  static QCoro::Task<void> fireRemoteEventCheck(QPointer<AppUpdateService> self, Sleeper* sleeper, quint64 ticket,
                                                std::chrono::seconds delay);
  void applyUpdateCheckState(const UpdateCheckState& state);
  void startTick();

  PreferencesStore& preferences_;
  Clock& clock_;
  Sleeper& sleeper_;
  Options options_;
  std::optional<Instant> lastFailure_;
  std::optional<QString> deferredVersion_;
  std::optional<Instant> deferredUntil_;
  bool disposed_ = false;
  bool pendingInteractive_ = false;
  bool startupCheckRan_ = false;
  PeriodicTimer tick_;
  quint64 debounceTicket_ = 0;
  quint64 nextTicket_ = 0;
  qint64 highestAnnouncedRevision_ = 0;
  bool foreground_ = true;
  bool updateModalOpen_ = false;
  std::optional<UpdateOffer> mandatoryOffer_;
  std::unique_ptr<UpdatePolicyEventStream> eventStream_;
  std::unique_ptr<DesktopUpdateController> controller_;
  UpdateCheckState state_;
  std::optional<Instant> lastCheck_;
  SingleFlight<void> loadFlight_;
  bool loadStarted_ = false;
  bool loaded_ = false;
  SingleFlight<AppUpdateCheckOutcome> checkFlight_;
  bool userVisibleCheck_ = false;
};

}  // namespace zota
