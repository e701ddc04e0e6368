/*
 * Checks the generated certificates from two sides: through Qt's certificate classes and through
 * OpenSSL's own chain verification. Leaves are issued, passed on as DER and verified against a
 * store that holds a single authority, so the result depends on that authority alone. Rejections
 * are tested beside acceptances, and where the reason matters the exact OpenSSL error is compared.
 * The cases that use the shared authority only read it, so they do not depend on their order.
 */
#include "testing/test_certificate_authority.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <QSslCertificate>
#include <QSslKey>

#include <memory>

namespace zota::testing {
namespace {

std::unique_ptr<X509, decltype(&X509_free)> parseDer(const QByteArray& der) {
  // d2i_X509 moves the pointer it is given, so it works on a local one. Unreadable input gives a
  // null certificate.
  const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
  return {d2i_X509(nullptr, &data, der.size()), &X509_free};
}

// Verifies with OpenSSL directly, so the CA is checked independently of Qt's TLS backend.
int verifyWithOpenSsl(const QByteArray& leafDer, const QByteArray& caDer) {
  auto leaf = parseDer(leafDer);
  auto ca = parseDer(caDer);
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
  // The store takes its own reference, so ca is still released here as usual.
  X509_STORE_add_cert(store.get(), ca.get());
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
  // No intermediate certificates are supplied, so the leaf must be signed directly by the
  // authority in the store.
  X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), nullptr);
  // The server purpose makes verification check the key usage extensions as well as the signature.
  X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
  if (X509_verify_cert(context.get()) == 1) return X509_V_OK;
  // Returns the reason and not just a failure, so a test can tell an expired leaf from a name
  // constraint violation.
  return X509_STORE_CTX_get_error(context.get());
}

TEST(TestCertificateAuthority, SharedAuthorityIsOneSelfSignedCaPerProcess) {
  const TestCertificateAuthority& authority = TestCertificateAuthority::shared();
  // Comparing addresses proves that it is the same object, not an equal second authority.
  EXPECT_EQ(&authority, &TestCertificateAuthority::shared());
  const QSslCertificate ca = authority.certificate();
  ASSERT_FALSE(ca.isNull());
  EXPECT_TRUE(ca.isSelfSigned());
  EXPECT_EQ(ca, QSslCertificate(authority.certificateDer(), QSsl::Der));
  EXPECT_FALSE(authority.privateKey().isNull());
  EXPECT_EQ(authority.privateKey().algorithm(), QSsl::Ec);
  auto parsed = parseDer(authority.certificateDer());
  // 1 means a version 3 certificate whose basic constraints mark it as a CA.
  EXPECT_EQ(X509_check_ca(parsed.get()), 1);
}

TEST(TestCertificateAuthority, LeafCarriesTheGivenNamesAndVerifiesAgainstTheCa) {
  const TestCertificateAuthority& authority = TestCertificateAuthority::shared();
  const TestCertificate leaf =
      authority.issue({"api.zotaqx.test", "localhost"}, {QHostAddress("127.0.0.5"), QHostAddress("::1")});

  const QSslCertificate certificate = leaf.certificate();
  ASSERT_FALSE(certificate.isNull());
  EXPECT_EQ(certificate, QSslCertificate(leaf.certificateDer, QSsl::Der));
  const auto names = certificate.subjectAlternativeNames();
  // QMultiMap returns the values of one key with the latest insertion first, so the names come
  // back in reverse of the issued order.
  EXPECT_EQ(names.values(QSsl::DnsEntry), (QList<QString>{"localhost", "api.zotaqx.test"}));
  EXPECT_TRUE(names.values(QSsl::IpAddressEntry).contains("127.0.0.5"));
  EXPECT_EQ(certificate.issuerInfo(QSslCertificate::CommonName), QStringList{"ZOTA.QX Test CA"});
  // No common name was requested, so the first DNS name was used.
  EXPECT_EQ(certificate.subjectInfo(QSslCertificate::CommonName), QStringList{"api.zotaqx.test"});
  EXPECT_FALSE(leaf.privateKey().isNull());
  // Both sides pass through QSslKey, so the comparison is between keys and not between two
  // encodings.
  EXPECT_EQ(leaf.privateKey().toDer(), QSslKey(leaf.privateKeyDer, QSsl::Ec, QSsl::Der).toDer());

  EXPECT_EQ(verifyWithOpenSsl(leaf.certificateDer, authority.certificateDer()), X509_V_OK);
  auto parsed = parseDer(leaf.certificateDer);
  // These checks return 1 for a match and 0 for none; the length 0 tells OpenSSL to measure the
  // string itself.
  EXPECT_EQ(X509_check_host(parsed.get(), "api.zotaqx.test", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_ip_asc(parsed.get(), "127.0.0.5", 0), 1);
  EXPECT_EQ(X509_check_ip_asc(parsed.get(), "::1", 0), 1);
  EXPECT_EQ(X509_check_ip_asc(parsed.get(), "127.0.0.6", 0), 0);
  EXPECT_EQ(X509_check_host(parsed.get(), "other.zotaqx.test", 0, 0, nullptr), 0);
  EXPECT_EQ(X509_check_ca(parsed.get()), 0);
}

TEST(TestCertificateAuthority, LeafFromAnotherAuthorityDoesNotVerify) {
  const TestCertificateAuthority other(QStringLiteral("Stranger CA"));
  const TestCertificate leaf = other.issue({"localhost"}, {});
  EXPECT_NE(verifyWithOpenSsl(leaf.certificateDer, TestCertificateAuthority::shared().certificateDer()), X509_V_OK);
  // The same leaf passes with its own authority, which shows that the failure above comes from
  // trust and not from a malformed certificate.
  EXPECT_EQ(verifyWithOpenSsl(leaf.certificateDer, other.certificateDer()), X509_V_OK);
}

TEST(TestCertificateAuthority, ValidityBoundsAreHonoured) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  TestCertificateRequest request;
  request.dnsNames = {"expired.zotaqx.test"};
  // The whole period lies in the past, from ten days ago to one day ago, so only expiry can be the
  // reason reported.
  request.notBefore = now.addDays(-10);
  request.notAfter = now.addDays(-1);
  const TestCertificate leaf = TestCertificateAuthority::shared().issue(request);
  EXPECT_LT(leaf.certificate().expiryDate(), now);
  EXPECT_EQ(verifyWithOpenSsl(leaf.certificateDer, TestCertificateAuthority::shared().certificateDer()),
            X509_V_ERR_CERT_HAS_EXPIRED);
  const TestCertificate fresh = TestCertificateAuthority::shared().issue({"a.test"}, {});
  EXPECT_GT(fresh.certificate().expiryDate(), now);
  EXPECT_LE(fresh.certificate().effectiveDate(), now);
  // Both leaves have the same issuer, so their serial numbers must differ.
  EXPECT_NE(fresh.certificate().serialNumber(), leaf.certificate().serialNumber());
}

TEST(TestCertificateAuthority, NameConstrainedAuthorityVouchesOnlyForItsRangesAndSurvivesAReload) {
  TestAuthorityOptions options;
  options.commonName = QStringLiteral("Sandbox CA");
  options.permittedIpRanges = {{QHostAddress(QStringLiteral("127.0.0.0")), 8}};
  options.permittedDnsSubtrees = {QStringLiteral("sandbox.invalid")};
  const TestCertificateAuthority authority(options);
  const std::unique_ptr<TestCertificateAuthority> reloaded =
      TestCertificateAuthority::fromPem(authority.certificatePem(), authority.privateKeyPem());
  // Equal bytes show that reading from PEM and encoding again loses nothing, including the
  // constraints.
  EXPECT_EQ(reloaded->certificateDer(), authority.certificateDer());

  // Leaves are signed by the reloaded authority but verified against the original certificate, so
  // each accepted one also proves that the key survived the reload.
  const auto issue = [&](const QStringList& dns, const QString& ip) {
    TestCertificateRequest request;
    request.dnsNames = dns;
    if (!ip.isEmpty()) request.ipAddresses = {QHostAddress(ip)};
    request.commonName = QStringLiteral("ZOTA sandbox server");  // no host-like name for the constraints
    return reloaded->issue(request).certificateDer;
  };
  const QByteArray ca = authority.certificateDer();
  EXPECT_EQ(verifyWithOpenSsl(issue({}, "127.0.42.1"), ca), X509_V_OK);
  // A DNS subtree covers the names below it, so sso.sandbox.invalid falls under sandbox.invalid.
  EXPECT_EQ(verifyWithOpenSsl(issue({"sso.sandbox.invalid"}, {}), ca), X509_V_OK);
  EXPECT_EQ(verifyWithOpenSsl(issue({}, "10.1.2.3"), ca), X509_V_ERR_PERMITTED_VIOLATION);
  EXPECT_EQ(verifyWithOpenSsl(issue({"www.example.com"}, {}), ca), X509_V_ERR_PERMITTED_VIOLATION);
  // A key of another authority does not pass for this one.
  EXPECT_THROW(TestCertificateAuthority::fromPem(authority.certificatePem(), TestCertificateAuthority::shared().privateKeyPem()),
               std::runtime_error);
}

TEST(TestCertificateAuthority, TestTlsConfigurationAddsTheCaAndKeepsVerification) {
  QSslConfiguration base = QSslConfiguration::defaultConfiguration();
  const QSslConfiguration configuration = testTlsConfiguration(base);
  EXPECT_TRUE(configuration.caCertificates().contains(TestCertificateAuthority::shared().certificate()));
  EXPECT_NE(configuration.peerVerifyMode(), QSslSocket::VerifyNone);
  // The helper worked on its own copy, so the configuration passed in does not gain the test
  // authority.
  EXPECT_FALSE(base.caCertificates().contains(TestCertificateAuthority::shared().certificate()));
}

}  // namespace
}  // namespace zota::testing
