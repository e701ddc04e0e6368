#include "app/core/startup/acceptance_bridge_config.h"

#include "app/base/user_runtime_folder.h"

#include <QDir>

namespace zota {

bool isAbsoluteDiscoveryPath(const QString& path) {
  const auto isSlash = [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); };
  if (path.size() >= 3 && path.at(0).isLetter() && path.at(0).unicode() < 0x80 && path.at(1) == QLatin1Char(':') &&
      isSlash(path.at(2))) {
    return true;
  }
  if (path.startsWith(QStringLiteral("\\\\"))) return true;
#ifndef Q_OS_WIN
  if (path.startsWith(QLatin1Char('/'))) return true;
#endif
  return false;
}

std::optional<AcceptanceBridgeConfig> readAcceptanceBridgeConfig(
    const QStringList& arguments, const QProcessEnvironment& environment,
    const std::function<QString()>& defaultDiscoveryFile) {
  if (environment.value(QString::fromLatin1(acceptanceBridgeEnabledVariable)) != QStringLiteral("1")) {
    return std::nullopt;
  }
  const QString prefix = QString::fromLatin1(acceptanceBridgeArgumentPrefix);
  QStringList argumentPaths;
  for (const QString& argument : arguments) {
    if (!argument.startsWith(prefix)) continue;
    const QString path = argument.mid(prefix.size()).trimmed();
    if (!path.isEmpty()) argumentPaths.append(path);
  }
  const QString environmentPath = environment.value(QString::fromLatin1(acceptanceDiscoveryFileVariable)).trimmed();

  QStringList distinct;
  for (const QString& path : argumentPaths) {
    if (!distinct.contains(path)) distinct.append(path);
  }
  if (!environmentPath.isEmpty() && !distinct.contains(environmentPath)) distinct.append(environmentPath);
  if (distinct.size() > 1 || argumentPaths.size() > 1) return std::nullopt;

  const QString chosen = distinct.isEmpty() ? defaultDiscoveryFile() : distinct.first();
  if (chosen.isEmpty() || !isAbsoluteDiscoveryPath(chosen)) return std::nullopt;
  return AcceptanceBridgeConfig{chosen};
}

std::optional<AcceptanceBridgeConfig> readAcceptanceBridgeConfig(const QStringList& arguments) {
  return readAcceptanceBridgeConfig(arguments, QProcessEnvironment::systemEnvironment(),
                                    &defaultAcceptanceDiscoveryFile);
}

QString defaultAcceptanceDiscoveryFile() {
  const QString folder = userRuntimeFolder();
  if (folder.isEmpty()) return QString();
#ifdef Q_OS_WIN
  return folder + QLatin1Char('\\') + QString::fromLatin1(acceptanceDiscoveryFileName);
#else
  return folder + QLatin1Char('/') + QString::fromLatin1(acceptanceDiscoveryFileName);
#endif
}

}  // namespace zota
