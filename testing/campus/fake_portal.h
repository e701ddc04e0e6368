// FakePortal: the school portal as a route set for a FakeHttpsServer, shared by the tests and the sandbox.
// Demo accounts: "portal/accounts.json", keyed by user id, each with the account-list "account" object, the
// "resourceCard" answer and an optional "photo" (a file name beside it, served as image/jpeg).
//
// - GET "/" and "/wui/index.html": with a portal session cookie "ecology_JSessionid" the portal's home (six
//   labelled blocks, links to the MIS, the course platform and an outside site, a scripted window);
//   without one (or once a session's one load is used, see setSessionsLastOneLoad) a 302 to the SSO's "/auth/sso/ssoLogin?service=<appId>".
// - GET "/sso/callback?ticket=...": redeems the ticket at the SSO, starts a session (host-only cookie) and
//   answers 302 to "/wui/index.html"; a bad ticket goes back to the SSO.
// - GET "/api/hrm/login/getAccountList": {"status": "1", "data": <account>} for a session, else
//   {"status": "0", "data": {}}; setAccountListAnswersLoginPage makes it answer a page with "请先登录".
// - GET "/api/hrm/resource/getResourceCard?operation=getResourceBaseView&id=<userid>&cmd=getResourceBaseData":
//   the account's card for a session.
// - Photos: GET of a path set with setPhoto (a session is needed), e.g. the demo "/messager/usericon/<file>".
// The campus-wide SSO cookie, when the browser sends one, is recorded (campusCookieSeen).
// Nothing here depends on a test framework. UI thread only; the fake must outlive the routes it mounted.
#pragma once

#include "testing/campus/fake_single_sign_on.h"
#include "testing/fake_https_server.h"

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <map>
#include <set>

namespace zota::testing::campus {

class FakePortal {
 public:
  static QString defaultDemoDataFolder();

  FakePortal(FakeSingleSignOn& sso, QString appId, QString demoDataFolder = defaultDemoDataFolder());

  // ssoBaseUrl: where the portal sends browsers without a session.
  void mount(FakeHttpsServer& server, const QUrl& ssoBaseUrl);

  void setPhoto(const QString& path, QByteArray bytes, QByteArray contentType = "image/jpeg");
  void setAccountListAnswersLoginPage(bool value) { accountListLoginPage_ = value; }
  void setAccount(const QString& user, nlohmann::ordered_json account);
  void setResourceCard(const QString& user, nlohmann::ordered_json card);
  void expireSessions() { sessions_.clear(); }
  // The home's links to the MIS and the course platform (none while empty).
  void setLinks(QString misUrl, QString lernioUrl) {
    misUrl_ = std::move(misUrl);
    lernioUrl_ = std::move(lernioUrl);
  }
  // Each session answers one home load; the next one ends it and goes to the SSO.
  void setSessionsLastOneLoad(bool value) { sessionsLastOneLoad_ = value; }

  int requestCount(const QString& path) const;
  bool campusCookieSeen() const { return campusCookieSeen_; }

 private:
  std::optional<QString> sessionUser(const FakeHttpRequest& request);
  FakeResponse toSso() const;
  FakeResponse count(const QString& path, FakeResponse response);

  FakeSingleSignOn& sso_;
  QString appId_;
  QUrl ssoBaseUrl_;
  std::map<QString, nlohmann::ordered_json> accounts_;
  std::map<QString, nlohmann::ordered_json> cards_;
  std::map<QString, std::pair<QByteArray, QByteArray>> photos_;
  std::map<QString, QString> sessions_;
  std::map<QString, int> counts_;
  bool accountListLoginPage_ = false;
  bool campusCookieSeen_ = false;
  bool sessionsLastOneLoad_ = false;
  std::set<QString> loadedSessions_;
  QString misUrl_;
  QString lernioUrl_;
  int serial_ = 0;
};

}  // namespace zota::testing::campus
