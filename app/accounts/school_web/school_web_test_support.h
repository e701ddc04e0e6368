// Test support: the fake SSO, portal and MIS on three HTTPS servers, reached by name through the host-name
// proxy ("sso.campus.test" and so on, with the campus-wide cookie domain "campus.test") or by their
// loopback addresses as in the sandbox, and a school web session pointed at them.
#pragma once

#include "app/accounts/school_web/school_web_session.h"
#include "testing/campus/fake_mis.h"
#include "testing/campus/fake_portal.h"
#include "testing/campus/fake_single_sign_on.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"
#include "testing/host_name_proxy.h"

#include <functional>
#include <memory>

namespace zota::testing {

inline const QString kPortalAppId = QStringLiteral("portal7c2e9b41d08a5f3");
inline const QString kMisAppId = QStringLiteral("mis3f81c6d2e0b74a95d7");
inline const QString kSchoolUser = QStringLiteral("2023010001");
inline const QString kSchoolPassword = QStringLiteral("Campus-demo-1");

// Each system on its own loopback address, as in the sandbox (cookies do not tell ports apart).
inline FakeHttpsServer::Options namedServer(const QString& name, const char* address) {
  FakeHttpsServer::Options options;
  options.address = QHostAddress(QString::fromLatin1(address));
  options.dnsNames = {name};
  return options;
}

struct SchoolCampus {
  enum class Hosts { named, loopback };

  explicit SchoolCampus(Hosts hosts = Hosts::named) : named(hosts == Hosts::named) {
    if (named) {
      proxy = std::make_unique<HostNameProxy>();
      proxy->map(QStringLiteral("sso.campus.test"), 443, sso.address(), sso.port());
      proxy->map(QStringLiteral("portal.campus.test"), 443, portal.address(), portal.port());
      proxy->map(QStringLiteral("mis.campus.test"), 443, mis.address(), mis.port());
      proxy->install();
    }
    ssoFake.setCampusDomain(QStringLiteral("campus.test"));
    ssoFake.registerService(kPortalAppId, QUrl(portalBase() + QStringLiteral("/sso/callback")));
    ssoFake.registerService(kMisAppId, QUrl(misBase() + QStringLiteral("/mis/sso/callback")));
    ssoFake.mount(sso);
    portalFake.mount(portal, QUrl(ssoBase()));
    misFake.mount(mis, QUrl(ssoBase()));
  }

  QString ssoBase() const { return named ? QStringLiteral("https://sso.campus.test") : sso.baseUrl().toString(); }
  QString portalBase() const {
    return named ? QStringLiteral("https://portal.campus.test") : portal.baseUrl().toString();
  }
  QString misBase() const { return named ? QStringLiteral("https://mis.campus.test") : mis.baseUrl().toString(); }

  SchoolWebSettings settings() const {
    return {ssoBase(), portalBase(), misBase(), QStringLiteral("campus.test"), kPortalAppId, kMisAppId};
  }
  SchoolWebSession::Options options(const Clock* clock = nullptr,
                                    std::chrono::milliseconds step = std::chrono::seconds(20)) const {
    SchoolWebSession::Options result;
    result.settings = settings();
    result.tls = testTlsConfiguration();
    result.clock = clock;
    result.stepTimeout = step;
    result.randomSeed = 7;
    return result;
  }

  bool named;
  FakeHttpsServer sso{namedServer(QStringLiteral("sso.campus.test"), "127.0.0.1")};
  FakeHttpsServer portal{namedServer(QStringLiteral("portal.campus.test"), "127.0.0.2")};
  FakeHttpsServer mis{namedServer(QStringLiteral("mis.campus.test"), "127.0.0.3")};
  std::unique_ptr<HostNameProxy> proxy;
  campus::FakeSingleSignOn ssoFake;
  campus::FakePortal portalFake{ssoFake, kPortalAppId};
  campus::FakeMis misFake{ssoFake, kMisAppId};
};

inline bool hasCookie(const WebViewPolicy& policy, const QString& name) {
  for (const WebCookie& cookie : policy.cookies)
    if (cookie.name == name) return true;
  return false;
}

// Runs body inside one operation of the session and waits for it.
template <typename T>
T inOperation(SchoolWebSession& session, std::function<QCoro::Task<T>()> body) {
  return runTask(session.enqueueSessionOperation<T>(std::move(body)));
}

}  // namespace zota::testing
