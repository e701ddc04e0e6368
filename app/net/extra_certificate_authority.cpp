#include "app/net/extra_certificate_authority.h"

#include "app/base/build_settings.h"

#include <QFileInfo>
#include <QtDebug>

#include <mutex>

namespace zota {

namespace {
std::mutex testingFileMutex;
std::optional<QString> testingFile;
}  // namespace

QString extraCertificateAuthorityFile() {
  {
    std::lock_guard lock(testingFileMutex);
    if (testingFile) return *testingFile;
  }
  return buildSettingText(BuildSetting::extraCaFile).trimmed();
}

void setExtraCertificateAuthorityFileForTesting(std::optional<QString> path) {
  std::lock_guard lock(testingFileMutex);
  testingFile = std::move(path);
}

bool addCertificateAuthorityFile(QSslConfiguration& configuration, const QString& path) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
  // The path overload: the configuration keeps loading the system's store on demand.
  return configuration.addCaCertificates(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
}

bool addCertificateAuthorityFileToDefault(const QString& path) {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  if (!addCertificateAuthorityFile(configuration, path)) return false;
  QSslConfiguration::setDefaultConfiguration(configuration);
  return true;
}

void installExtraCertificateAuthority() {
  static std::once_flag once;
  std::call_once(once, [] {
    const QString path = extraCertificateAuthorityFile();
    if (path.isEmpty()) return;
    if (!addCertificateAuthorityFileToDefault(path))
      qWarning().noquote() << "ZOTA_EXTRA_CA_FILE" << path << "holds no certificate; nothing added";
  });
}

}  // namespace zota
