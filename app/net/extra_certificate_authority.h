// The build's extra authorities: ZOTA_EXTRA_CA_FILE names a PEM file trusted beside the system's store (a
// build against a local campus sets it; empty by default, and then nothing here changes anything).
//
// Qt's OpenSSL back end ignores SSL_CERT_FILE and SSL_CERT_DIR, so the file goes into Qt's default TLS
// configuration: once per process, before the first HTTP client takes that configuration, through the
// path overload of addCaCertificates, which keeps the system store loaded on demand (the list overload
// would drop it). The mail streams load the same file beside OpenSSL's default paths. A missing file adds
// nothing and is logged once. Verification is never relaxed. Thread-safe.
#pragma once

#include <QSslConfiguration>
#include <QString>

#include <optional>

namespace zota {

// The setting's path, trimmed; empty when there is none.
QString extraCertificateAuthorityFile();
// Test seam: tests against a local campus name its authority here (none: the build's setting again).
void setExtraCertificateAuthorityFileForTesting(std::optional<QString> path);
// Adds the setting's file to Qt's default configuration, the first time only; later calls return at once.
void installExtraCertificateAuthority();
// What that does, for a given file (tests, which cannot change the build's setting): false and nothing
// changed when the file holds no certificate.
bool addCertificateAuthorityFileToDefault(const QString& path);
// Adds the authorities of a PEM file to `configuration`, keeping what it trusts already; false (and
// nothing added) when the file is missing or holds no certificate.
bool addCertificateAuthorityFile(QSslConfiguration& configuration, const QString& path);

}  // namespace zota
