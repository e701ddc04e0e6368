#include "app/core/user/settings_page_state.h"

#include "app/settings/student_avatar.h"
#include "app/ui/navigation/route.h"
#include "app/ui/state/alive_guard.h"

#include <algorithm>
#include <cmath>

namespace zota {

bool isSettingsWideLayout(int width) { return width >= kSettingsWideLayoutMinWidth; }

int settingsIdentityPanelWidth(int width) {
  return int(std::clamp(std::floor(0.38 * width), 340.0, 430.0));
}

int settingsIdentityBlockMinHeight(int windowHeight) {
  return int(std::clamp(std::floor(0.38 * windowHeight), 300.0, 390.0));
}

QString settingsVersionText(const PackageInfo& info) {
  const QString version = info.version.trimmed();
  if (version.isEmpty()) return QStringLiteral("--");
  const QString build = info.buildNumber.trimmed();
  return build.isEmpty() ? version : version + QLatin1Char('+') + build;
}

SettingsPageState::SettingsPageState(PreferencesStore* preferences, QObject* parent)
    : ScreenState(parent), preferences_(preferences) {
  addRelease([this] {
    if (avatar_) avatar_->dispose();
  });
}

SettingsPageState::~SettingsPageState() { dispose(); }

void SettingsPageState::setWideLayout(bool wide) {
  if (isDisposed() || !assignIfChanged(wide_, wide)) return;
  notifyChanged();
}

QString SettingsPageState::aboutEntryVersionText() const {
  if (packageInfo_ && !packageInfo_->version.trimmed().isEmpty()) return packageInfo_->version.trimmed();
  return versionText_;
}

QCoro::Task<void> SettingsPageState::loadAppVersion(PackageInfoLoader loader) {
  AliveGuard alive(static_cast<const ScreenState*>(this));
  std::optional<PackageInfo> info;
  try {
    QCoro::Task<PackageInfo> reading = loader();
    PackageInfo read = co_await std::move(reading);
    info = std::move(read);
  } catch (...) {
    info.reset();
  }
  if (!alive) co_return;
  if (info) {
    versionText_ = settingsVersionText(*info);
    packageInfo_ = std::move(info);
  }
  versionLoading_ = false;
  notifyChanged();
}

void SettingsPageState::addOpenSection(Route* route) {
  if (isDisposed() || !route) return;
  openSections_.append(route);
  notifyChanged();
}

void SettingsPageState::removeOpenSection(Route* route) {
  if (isDisposed()) return;
  const auto before = openSections_.size();
  openSections_.removeIf([route](const QPointer<Route>& held) { return !held || held == route; });
  if (openSections_.size() != before) notifyChanged();
}

bool SettingsPageState::rememberAvatarOwner(const std::optional<QString>& owner) {
  return assignIfChanged(avatarOwner_, owner);
}

StudentAvatarController* SettingsPageState::avatarController() {
  if (!avatar_ && preferences_ && !isDisposed()) avatar_ = new StudentAvatarController(*preferences_, this);
  return avatar_;
}

}  // namespace zota

#include "moc_settings_page_state.cpp"
