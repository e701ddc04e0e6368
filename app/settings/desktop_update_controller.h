// DesktopUpdateController: the desktop's only update controller. It runs a check against the update
// policy, holds the current offer and opens the offer's download page in the system browser; the app
// itself downloads and installs nothing.
//
// States move idle -> checking -> upToDate | available | unsupported | failed; the download button moves
// available <-> failed(openWebsite); the cache refresh may move any state to available, or a policy
// offer's state to upToDate once its policy went stale. A failed check keeps the previous offer, both as
// the current offer and in the failed state. The controller does not serialise its own checks: the
// update service runs one at a time. After dispose() state changes are dropped and the policy client's
// HTTP clients are closed. UI thread only.
#pragma once

#include "app/base/package_info.h"
#include "app/settings/update_check_state.h"
#include "app/settings/update_policy_client.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

// Opens a link in an external application (the system browser); false when it could not. It may throw.
using UpdateLinkLauncher = std::function<bool(const QUrl&)>;

class DesktopUpdateController : public QObject {
  Q_OBJECT

 public:
  // `runningBuild` reads the installed build number (none: checks are unsupported); default the build's.
  DesktopUpdateController(std::shared_ptr<UpdatePolicyClient> client, UpdateLinkLauncher launcher,
                          std::function<std::optional<qint64>()> runningBuild = {}, QObject* parent = nullptr);
  ~DesktopUpdateController() override;

  AppUpdatePlatform platform() const { return AppUpdatePlatform::windows; }
  UpdatePolicyClient& policyClient() const { return *client_; }
  const UpdateCheckState& state() const { return state_; }
  const std::optional<UpdateOffer>& currentOffer() const { return offer_; }
  bool isDisposed() const { return disposed_; }

  QCoro::Task<AppUpdateCheckOutcome> checkForDesktopUpdate();
  // Without a current offer nothing happens. A launcher answering false or throwing leaves
  // failed(offer, openWebsite); success available(offer) again.
  void openDesktopUpdateDownload();
  // The start step: the cached policy's offer, when it is still valid, becomes current.
  QCoro::Task<void> restoreCachedUpdateOffer();
  // The tick's refresh: the same re-evaluation of the cached policy.
  QCoro::Task<void> refreshDesktopUpdateOffer();
  // Whether the service should run its 30 s tick (always, on the desktop).
  bool wantsPeriodicWork() const { return true; }

  void setUpdateCheckResult(UpdateCheckState state);
  void dispose();

  // The text of a failed opening of the download page.
  static QString openFailureText() { return QStringLiteral("系统浏览器无法打开官网下载地址。"); }

 signals:
  void changed();

 private:
  // Shared with the checks in flight, which may outlive the controller.
  std::shared_ptr<UpdatePolicyClient> client_;
  UpdateLinkLauncher launcher_;
  std::function<std::optional<qint64>()> runningBuild_;
  UpdateCheckState state_;
  std::optional<UpdateOffer> offer_;
  bool disposed_ = false;
};

}  // namespace zota
