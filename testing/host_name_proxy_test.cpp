// The host-name proxy tunnels only what it maps, and TLS runs end to end through it.
#include "testing/host_name_proxy.h"

#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <gtest/gtest.h>

namespace zota::testing {
namespace {

struct ProxyOutcome {
  int status = 0;
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QByteArray body;
};

ProxyOutcome fetch(QNetworkAccessManager& manager, const QString& url) {
  QNetworkRequest request{QUrl(url)};
  request.setSslConfiguration(testTlsConfiguration());
  QNetworkReply* reply = manager.get(request);
  waitUntil([reply] { return reply->isFinished(); });
  ProxyOutcome outcome{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->error(), reply->readAll()};
  reply->deleteLater();
  return outcome;
}

TEST(HostNameProxyTest, MappedNamesReachTheFakeAndOthersAreRefused) {
  FakeHttpsServer::Options options;
  options.dnsNames = {QStringLiteral("sso.campus.test")};
  FakeHttpsServer server(options);
  server.route("GET", "/hello").respond(FakeResponse::text(200, "hi"));
  HostNameProxy proxy;
  proxy.map(QStringLiteral("SSO.campus.test"), 443, server.address(), server.port());
  proxy.install();
  QNetworkAccessManager manager;

  const ProxyOutcome named = fetch(manager, QStringLiteral("https://sso.campus.test/hello"));
  EXPECT_EQ(named.status, 200);
  EXPECT_EQ(named.body, "hi");
  EXPECT_EQ(server.lastRequest().serverName, QStringLiteral("sso.campus.test"));  // TLS named the host
  EXPECT_EQ(proxy.tunnelCount(), 1);

  EXPECT_NE(fetch(manager, QStringLiteral("https://portal.campus.test/hello")).error, QNetworkReply::NoError);
  EXPECT_NE(fetch(manager, QStringLiteral("https://sso.campus.test:8443/hello")).error, QNetworkReply::NoError);
  EXPECT_EQ(proxy.refused(), (QStringList{"portal.campus.test:443", "sso.campus.test:8443"}));

  // Loopback addresses never go through it.
  EXPECT_EQ(fetch(manager, server.url("/hello").toString()).status, 200);
  EXPECT_EQ(proxy.tunnelCount(), 1);
}

}  // namespace
}  // namespace zota::testing
