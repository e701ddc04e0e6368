// A certificate authority made at test time, for TLS on loopback without any built-in key.
// Keys are EC P-256; certificates are SHA-256 signed X.509 v3. Generation happens in memory only.
// The shared() authority is created once per test process and is what the fake HTTPS server and
// testTlsConfiguration() use; tests that need an authority the client does not trust make their own.
// Errors from OpenSSL throw std::runtime_error. Thread-safe after construction (all methods const).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QStringList>

#include <memory>

namespace zota::testing {

// A leaf (server or client) certificate with its private key.
struct TestCertificate {
  QByteArray certificatePem;
  QByteArray certificateDer;
  QByteArray privateKeyPem;  // unencrypted PKCS#8
  QByteArray privateKeyDer;  // unencrypted PKCS#8

  QSslCertificate certificate() const;
  QSslKey privateKey() const;
};

// What a leaf certificate says. Empty validity bounds mean "an hour ago" and "in a day".
struct TestCertificateRequest {
  QStringList dnsNames;
  QList<QHostAddress> ipAddresses;
  QString commonName;  // defaults to the first DNS name, else the first address
  QDateTime notBefore;
  QDateTime notAfter;
};

// A new authority's subject and reach. With name constraints (critical) it vouches only for the permitted
// IP ranges and DNS subtrees, so its key is worth nothing for any other name.
struct TestAuthorityOptions {
  QString commonName = QStringLiteral("ZOTA.QX Test CA");
  QList<QPair<QHostAddress, int>> permittedIpRanges;  // address and prefix length
  QStringList permittedDnsSubtrees;
  int validDays = 30;
};

class TestCertificateAuthority {
 public:
  explicit TestCertificateAuthority(const QString& commonName = QStringLiteral("ZOTA.QX Test CA"));
  explicit TestCertificateAuthority(const TestAuthorityOptions& options);
  // An authority made earlier, from its certificate and PKCS#8 key in PEM; throws when they do not read
  // or do not belong together.
  static std::unique_ptr<TestCertificateAuthority> fromPem(const QByteArray& certificatePem,
                                                          const QByteArray& privateKeyPem);
  ~TestCertificateAuthority();
  TestCertificateAuthority(const TestCertificateAuthority&) = delete;
  TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

  // The process-wide authority, generated on first use.
  static const TestCertificateAuthority& shared();

  QSslCertificate certificate() const;
  QByteArray certificatePem() const;
  QByteArray certificateDer() const;
  QSslKey privateKey() const;
  QByteArray privateKeyPem() const;

  // A server/client certificate signed by this authority with the given subjectAltName entries.
  TestCertificate issue(const TestCertificateRequest& request) const;
  TestCertificate issue(const QStringList& dnsNames, const QList<QHostAddress>& ipAddresses) const;

 private:
  struct Keys;
  explicit TestCertificateAuthority(std::unique_ptr<Keys> keys);
  std::unique_ptr<Keys> m_keys;
};

// The only way test code makes a client trust the test authority: a copy of `base` whose CA list also holds
// the shared test CA. Verification stays on; hand the result to the HTTP client factory's TLS seam.
QSslConfiguration testTlsConfiguration(QSslConfiguration base = QSslConfiguration::defaultConfiguration());
// Adds the shared test CA to `configuration` in place.
void trustTestCertificateAuthority(QSslConfiguration& configuration);
// The certificates a client must add to its trusted set to accept the fake servers.
QList<QSslCertificate> testCaCertificates();

}  // namespace zota::testing
