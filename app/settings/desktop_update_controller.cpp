/*
 * Runs update checks and cache reads as coroutines that may finish after the controller is gone or
 * disposed, so each looks at the controller again only after testing for that. State changes go
 * through setUpdateCheckResult, which stores the state and emits changed. The current offer is
 * kept beside the state and is what the download step opens; it is updated before the state, so a
 * listener to changed sees the two agree.
 */
#include "app/settings/desktop_update_controller.h"

#include <QPointer>

namespace zota {

DesktopUpdateController::DesktopUpdateController(std::shared_ptr<UpdatePolicyClient> client,
                                                 UpdateLinkLauncher launcher,
                                                 std::function<std::optional<qint64>()> runningBuild, QObject* parent)
    : QObject(parent),
      client_(std::move(client)),
      launcher_(std::move(launcher)),
      runningBuild_(runningBuild ? std::move(runningBuild)
                                 : std::function<std::optional<qint64>()>([] {
                                     // Read at each call, not once at construction.
                                     return std::optional<qint64>(installedBuildNumber(currentPackageInfo().buildNumber));
                                   })) {}

DesktopUpdateController::~DesktopUpdateController() = default;

void DesktopUpdateController::setUpdateCheckResult(UpdateCheckState state) {
  if (disposed_) return;
  state_ = std::move(state);
  emit changed();
}

void DesktopUpdateController::dispose() {
  // A second call does nothing, so the client is closed once. The flag is set before closing, so a
  // state change set off by the close is already dropped.
  if (disposed_) return;
  disposed_ = true;
  client_->close();
}

QCoro::Task<AppUpdateCheckOutcome> DesktopUpdateController::checkForDesktopUpdate() {
  const QPointer<DesktopUpdateController> self(this);
  // This copy keeps the client alive through the fetch even if the controller is destroyed
  // meanwhile; self turns null in that case.
  const std::shared_ptr<UpdatePolicyClient> client = client_;
  // Taken before the wait, so a failed check can still show the offer that was current when it
  // began.
  const std::optional<UpdateOffer> previous = offer_;
  setUpdateCheckResult(UpdateCheckState::checking());
  const std::optional<qint64> build = runningBuild_();
  if (!build) {
    setUpdateCheckResult(UpdateCheckState::unsupported());
    co_return AppUpdateCheckOutcome::unsupported;
  }
  std::optional<UpdateOffer> offer;
  bool failed = false;
  try {
    offer = co_await client->fetchUpdatePolicy(*build, AppUpdatePlatform::windows);
  } catch (const std::exception&) {
    failed = true;
  }
  // The null test must come first, as disposed_ may only be read on a living controller. The
  // caller still learns the outcome, from locals alone.
  if (!self || self->disposed_) co_return failed ? AppUpdateCheckOutcome::failed
                                                 : (offer ? AppUpdateCheckOutcome::available : AppUpdateCheckOutcome::upToDate);
  if (failed) {
    setUpdateCheckResult(UpdateCheckState::failed(previous, AppUpdateRetryAction::check));
    co_return AppUpdateCheckOutcome::failed;
  }
  if (!offer) {
    offer_.reset();
    setUpdateCheckResult(UpdateCheckState::upToDate());
    co_return AppUpdateCheckOutcome::upToDate;
  }
  offer_ = offer;
  setUpdateCheckResult(UpdateCheckState::available(*offer));
  co_return AppUpdateCheckOutcome::available;
}

void DesktopUpdateController::openDesktopUpdateDownload() {
  if (!offer_) return;
  // A copy, because a slot connected to changed, or the launcher itself, could replace offer_
  // while this runs.
  const UpdateOffer offer = *offer_;
  bool opened = false;
  try {
    // An empty launcher counts as a link that did not open.
    opened = launcher_ && launcher_(offer.downloadUrl);
  } catch (const std::exception&) {
    opened = false;
  }
  // Failure text: openFailureText(); the dialog shows the failed state's own line.
  setUpdateCheckResult(opened ? UpdateCheckState::available(offer)
                              : UpdateCheckState::failed(offer, AppUpdateRetryAction::openWebsite));
}

QCoro::Task<void> DesktopUpdateController::restoreCachedUpdateOffer() {
  const QPointer<DesktopUpdateController> self(this);
  const std::shared_ptr<UpdatePolicyClient> client = client_;
  const std::optional<qint64> build = runningBuild_();
  // Silent, unlike a check: restoring neither shows the checking state nor reports an unsupported
  // build.
  if (!build) co_return;
  const std::optional<UpdateOffer> cached = co_await client->readCachedUpdatePolicy(AppUpdatePlatform::windows, *build);
  if (!self || self->disposed_) co_return;
  if (!cached) {
    // A policy's offer goes with its stale policy; the manifest's stays.
    if (offer_ && offer_->validUntil) {
      offer_.reset();
      setUpdateCheckResult(UpdateCheckState::upToDate());
    }
    co_return;
  }
  offer_ = cached;
  setUpdateCheckResult(UpdateCheckState::available(*cached));
}

QCoro::Task<void> DesktopUpdateController::refreshDesktopUpdateOffer() {
  QCoro::Task<void> restoring = restoreCachedUpdateOffer();
  co_await std::move(restoring);
}

}  // namespace zota

#include "moc_desktop_update_controller.cpp"
