// FakeMis: the school's MIS as a route set for a FakeHttpsServer, shared by the tests and the sandbox.
//
// - GET "/mis/usr/index.do": with a MIS session cookie "MIS_SESSION" (path "/mis") the landing page, whose
//   text contains "ZOTA MIS"; without one a 302 to the SSO's "/auth/sso/ssoLogin?service=<appId>".
// - GET "/mis/sso/callback?ticket=...": redeems the ticket at the SSO, starts a session and answers 302 to
//   "/mis/usr/index.do"; a bad ticket goes back to the SSO.
// The campus-wide SSO cookie, when the browser sends one, is recorded (campusCookieSeen).
// Nothing here depends on a test framework. UI thread only; the fake must outlive the routes it mounted.
#pragma once

#include "testing/campus/fake_single_sign_on.h"
#include "testing/fake_https_server.h"

#include <QString>
#include <QUrl>

#include <map>

namespace zota::testing::campus {

class FakeMis {
 public:
  FakeMis(FakeSingleSignOn& sso, QString appId);

  void mount(FakeHttpsServer& server, const QUrl& ssoBaseUrl);
  // The landing page's HTML for a signed-in session.
  void setLandingPage(QByteArray html) { landingPage_ = std::move(html); }
  void expireSessions() { sessions_.clear(); }

  int requestCount(const QString& path) const;
  bool campusCookieSeen() const { return campusCookieSeen_; }

 private:
  FakeSingleSignOn& sso_;
  QString appId_;
  QUrl ssoBaseUrl_;
  QByteArray landingPage_;
  std::map<QString, QString> sessions_;
  std::map<QString, int> counts_;
  bool campusCookieSeen_ = false;
  int serial_ = 0;
};

}  // namespace zota::testing::campus
