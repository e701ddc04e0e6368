// AuthorizedDevicesPage: the devices bound to the QX account, opened from the QX account page on narrow
// windows. It lists them (pull down to reload), and revokes one after its detail sheet and a confirmation.
// It follows QxAccountService: when the account is no longer the current one, or no longer bound, the list
// empties and says why. Revoking this device closes the page. Loads carry a generation; a load that
// finishes after a newer one, an account change or the page's end changes nothing. UI thread only.
#pragma once

#include "app/base/json_helpers.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/state/screen_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>


namespace zota {

class AliveGuard;
class LoadingBar;
class PullRefreshList;
class QxAccountService;
class Route;
class ZotaAppBar;

class AuthorizedDevicesPageState : public ScreenState {
  Q_OBJECT

 public:
  using ScreenState::ScreenState;
  void touch() { notifyChanged(); }

  QList<Json> devices;
  bool loading = true;
  bool revoking = false;
  bool dialogOpen = false;
  int loadGeneration = 0;
  std::optional<QString> error;
};

// One device of the list: icon, platform, the "本机" badge for this device, the verification time, a
// chevron and a divider below.
class AuthorizedDeviceRow : public TapSurface {
  Q_OBJECT

 public:
  AuthorizedDeviceRow(const Json& device, bool enabled, bool last, QWidget* parent = nullptr);
  const Json& device() const { return device_; }

 private:
  Json device_;
};

// The detail sheet of one device: platform, app version and verification time, and "撤销授权" (closes
// with true); the close button closes with false.
class DeviceDetailSheet : public QWidget {
  Q_OBJECT

 public:
  DeviceDetailSheet(const Json& device, bool sheetForm, QWidget* parent = nullptr);
};

class AuthorizedDevicesPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int maxContentWidth = 760;

  AuthorizedDevicesPage(QString account, QxAccountService* service, QWidget* parent = nullptr);
  ~AuthorizedDevicesPage() override;

  AuthorizedDevicesPageState* state() const { return state_; }
  QCoro::Task<void> load();
  // The row tap: detail sheet, confirmation, revocation.
  void openDevice(const Json& device);

 private:
  bool isCurrentAndBound() const;
  void handleAccountChange();
  QCoro::Task<void> runRowTap(Json device);
  bool isLoadWanted(const AliveGuard& alive, int generation) const;
  bool isAnswerWanted(const AliveGuard& alive, const QVariant& answer) const;
  Route* openDetailSheet(const Json& device);
  Route* openConfirmation(const Json& device);
  void closePage();
  void render();

  QString account_;
  QPointer<QxAccountService> service_;
  AuthorizedDevicesPageState* state_;
  QPointer<Route> openDialog_;
  ZotaAppBar* bar_;
  PullRefreshList* list_;
};

}  // namespace zota
