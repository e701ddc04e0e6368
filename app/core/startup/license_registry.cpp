#include "app/core/startup/license_registry.h"


#include <QDir>
#include <QFile>

namespace zota {

LicenseRegistry& LicenseRegistry::instance() {
  static LicenseRegistry registry;
  return registry;
}

void LicenseRegistry::addLicense(Source source) { sources_.push_back(std::move(source)); }

std::vector<LicenseEntry> LicenseRegistry::collect() const {
  std::vector<LicenseEntry> entries;
  for (const Source& source : sources_) {
    try {
      for (auto& entry : source()) entries.push_back(std::move(entry));
    } catch (const std::exception&) {
      // One unreadable notice leaves the others.
    }
  }
  return entries;
}

LicenseRegistry::Source fileLicenseSource(const QString& package, const QString& path) {
  return [package, path]() -> std::vector<LicenseEntry> {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return {LicenseEntry{QStringList{package}, QString::fromUtf8(file.readAll())}};
  };
}

void registerAppLicenseNotices(const QString& assetsPath) {
  static bool courseNoticeRegistered = false;
  static bool mailEditorNoticeRegistered = false;
  const QDir assets(assetsPath);
  if (!courseNoticeRegistered) {
    courseNoticeRegistered = true;
    LicenseRegistry::instance().addLicense(
        fileLicenseSource(QStringLiteral("moodle"), assets.filePath(QStringLiteral("moodle/COPYING.txt"))));
  }
  if (!mailEditorNoticeRegistered) {
    mailEditorNoticeRegistered = true;
    LicenseRegistry::instance().addLicense(fileLicenseSource(
        QStringLiteral("mail_editor"), assets.filePath(QStringLiteral("mail_editor/LICENSES.txt"))));
  }
}

}  // namespace zota
