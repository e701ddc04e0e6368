#include "app/ui/webengine/certificate_error_decision.h"

#include "testing/test_certificate_authority.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::TestCertificateAuthority;

// Every combination of error kind, the authority the chain ends at, the host and the build: only an
// unknown-authority error for a leaf of the build's authority, valid for the host, is accepted.
TEST(CertificateErrorDecisionTest, OnlyTheExtraAuthorityRuleIsAccepted) {
  const TestCertificateAuthority extra(QStringLiteral("Sandbox CA"));
  const TestCertificateAuthority stranger(QStringLiteral("Other CA"));
  const QList<QHostAddress> loopback{QHostAddress(QStringLiteral("127.0.0.5"))};
  const QSslCertificate extraLeaf = extra.issue({QStringLiteral("sso.campus.test")}, loopback).certificate();
  const QSslCertificate strangerLeaf = stranger.issue({QStringLiteral("sso.campus.test")}, loopback).certificate();
  testing::TestCertificateRequest expiredRequest;
  expiredRequest.dnsNames = {QStringLiteral("sso.campus.test")};
  expiredRequest.notBefore = QDateTime::currentDateTimeUtc().addDays(-3);
  expiredRequest.notAfter = QDateTime::currentDateTimeUtc().addDays(-1);
  const QSslCertificate expiredLeaf = extra.issue(expiredRequest).certificate();

  struct Row {
    const char* name;
    CertificateErrorKind kind;
    QList<QSslCertificate> chain;
    QString host;
    bool sandboxBuild;
    bool accepted;
  };
  const auto unknown = CertificateErrorKind::unknownAuthority;
  const auto other = CertificateErrorKind::other;
  const QString name = QStringLiteral("sso.campus.test");
  const Row rows[] = {
      {"the rule: leaf only", unknown, {extraLeaf}, name, true, true},
      {"the rule: chain with its authority", unknown, {extraLeaf, extra.certificate()}, name, true, true},
      {"the rule by IP address", unknown, {extraLeaf}, QStringLiteral("127.0.0.5"), true, true},
      {"plain build", unknown, {extraLeaf}, name, false, false},
      {"another error kind", other, {extraLeaf}, name, true, false},
      {"another error kind, plain build", other, {extraLeaf}, name, false, false},
      {"another authority", unknown, {strangerLeaf}, name, true, false},
      {"another authority claiming ours", unknown, {strangerLeaf, extra.certificate()}, name, true, false},
      {"another authority, plain build", unknown, {strangerLeaf}, name, false, false},
      {"wrong host", unknown, {extraLeaf}, QStringLiteral("portal.campus.test"), true, false},
      {"wrong address", unknown, {extraLeaf}, QStringLiteral("127.0.0.6"), true, false},
      {"suffix of the host", unknown, {extraLeaf}, QStringLiteral("campus.test"), true, false},
      {"expired leaf", unknown, {expiredLeaf}, name, true, false},
      {"the authority itself as leaf", unknown, {extra.certificate()}, name, true, false},
      {"empty chain", unknown, {}, name, true, false},
      {"empty host", unknown, {extraLeaf}, QString(), true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QList<QSslCertificate> authorities =
        row.sandboxBuild ? QList<QSslCertificate>{extra.certificate()} : QList<QSslCertificate>{};
    EXPECT_EQ(acceptCertificateError({row.kind, row.chain, row.host}, authorities), row.accepted);
  }
}

}  // namespace
}  // namespace zota
