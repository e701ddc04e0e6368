// SettingsPageState: what the user tab's settings page holds besides its services — the layout flag, the
// section pages open in its own navigator, the package information with the version text, and the student
// avatar controller it keeps bound to the signed-in account.
//
// The version load runs once at start and stores its result only while the state is not disposed; a
// failed read leaves "--" and stops the loading flag. The avatar controller is made on first use and
// disposed with the state. UI thread only.
#pragma once

#include "app/base/package_info.h"
#include "app/ui/state/screen_state.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

class PreferencesStore;
class Route;
class StudentAvatarController;

// Reads the platform's package information; may raise.
using PackageInfoLoader = std::function<QCoro::Task<PackageInfo>()>;

// From this width on the page shows the identity panel beside its settings.
inline constexpr int kSettingsWideLayoutMinWidth = 880;
bool isSettingsWideLayout(int width);
// The identity panel's width in the wide layout: clamp(0.38 × width, 340, 430).
int settingsIdentityPanelWidth(int width);
// The narrow layout's identity block height at least: clamp(0.38 × window height, 300, 390).
int settingsIdentityBlockMinHeight(int windowHeight);
// The version shown for the package: version + "+" + build, the version alone without a build, "--"
// without a version (both trimmed).
QString settingsVersionText(const PackageInfo& info);

class SettingsPageState : public ScreenState {
  Q_OBJECT

 public:
  explicit SettingsPageState(PreferencesStore* preferences, QObject* parent = nullptr);
  ~SettingsPageState() override;

  bool isWideLayout() const { return wide_; }
  // Rewritten on every layout pass; notifies when it changed.
  void setWideLayout(bool wide);

  const std::optional<PackageInfo>& packageInfo() const { return packageInfo_; }
  const QString& versionText() const { return versionText_; }
  bool isVersionLoading() const { return versionLoading_; }
  // The overview value of "关于应用": the package's version once it is loaded and not blank, else the
  // version text.
  QString aboutEntryVersionText() const;

  QCoro::Task<void> loadAppVersion(PackageInfoLoader loader);

  // The section pages shown above the overview in the page's navigator, oldest first.
  const QList<QPointer<Route>>& openSections() const { return openSections_; }
  void addOpenSection(Route* route);
  // Forgets the route (once the navigator took it off); notifies when it was listed.
  void removeOpenSection(Route* route);

  const std::optional<QString>& avatarOwner() const { return avatarOwner_; }
  // Remembers the owner; true when it differs from the one remembered.
  bool rememberAvatarOwner(const std::optional<QString>& owner);
  // Made on first use; null without preferences.
  StudentAvatarController* avatarController();

 private:
  PreferencesStore* preferences_;
  bool wide_ = false;
  std::optional<PackageInfo> packageInfo_;
  QString versionText_ = QStringLiteral("--");
  bool versionLoading_ = true;
  QList<QPointer<Route>> openSections_;
  std::optional<QString> avatarOwner_;
  StudentAvatarController* avatar_ = nullptr;
};

}  // namespace zota
