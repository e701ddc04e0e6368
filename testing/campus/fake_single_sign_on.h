// FakeSingleSignOn: the school's single sign-on (SSO) as a route set for a FakeHttpsServer, shared by the
// tests and the sandbox. Demo users: "sso/users.json" ({"userName", "password"} objects).
//
// Wire format, as the app meets it:
// - GET "/" answers the login page and sets the first cookie "SSO_VISIT" (host-only).
// - GET "/auth/flow/login/getSm2PubK" answers {"code": 0, "data": <the public key, 128 hex digits>} of an
//   SM2 key pair made for this instance.
// - POST "/auth/pwd/tencent/login" with {"userName", "password", "randomP"}: the password is decrypted with
//   OpenSSL's own SM2 decryption and compared; success sets "SSO_TGC" (host-only) and, on a named host,
//   "CAMPUS_TGC" for the campus domain (Domain=<campusDomain>), and answers {"data": {"success": true}};
//   otherwise {"data": {"success": false, "message": ..., "needVerifyCode": ...}} (see LoginMode).
// - GET "/auth/sso/login/<appId>?service=<appId>&accountName=<user>" and
//   GET "/auth/sso/ssoLogin?service=<appId>": with a signed-in "SSO_TGC" (for that account name when one is
//   given) the entry hands over to the registered service: its callback URL with a one-time "ticket"
//   (by a 302, a location.replace(...) page or a META REFRESH page, see EntryStyle); without one it sends
//   the browser to "/login?service=<appId>", the login page.
// The services redeem tickets with redeemTicket (in process, as a real service would ask the SSO).
// Nothing here depends on a test framework. UI thread only; the fake must outlive the routes it mounted.
#pragma once

#include "testing/campus/sm2_key_pair.h"
#include "testing/fake_https_server.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>

namespace zota::testing::campus {

// The value of one cookie of the request's Cookie header; none when it is not sent.
std::optional<QString> requestCookie(const FakeHttpRequest& request, const QString& name);
// Whether the request reached the server by a host name (not an IP address).
bool reachedByName(const FakeHttpRequest& request);

class FakeSingleSignOn {
 public:
  enum class LoginMode { normal, needVerifyCode, refuseWithoutMessage };
  enum class EntryStyle { redirect, locationReplaceScript, metaRefreshCapitals };

  static QString defaultDemoDataFolder();

  // Throws std::runtime_error when the users file does not read.
  explicit FakeSingleSignOn(QString demoDataFolder = defaultDemoDataFolder());

  void mount(FakeHttpsServer& server);
  // The service an application id hands over to, and the domain of the campus-wide cookie on named hosts
  // (empty: none).
  void registerService(const QString& appId, const QUrl& callbackUrl);
  void setCampusDomain(const QString& domain) { campusDomain_ = domain; }

  void setLoginMode(LoginMode mode) { loginMode_ = mode; }
  void setEntryStyle(EntryStyle style) { entryStyle_ = style; }
  void setPassword(const QString& user, const QString& password) { passwords_[user] = password; }
  // Ends every signed-in SSO session (the next entry asks for the login again).
  void expireSessions() { sessions_.clear(); }

  // The user a ticket was issued for, once; none for an unknown, used or foreign ticket.
  std::optional<QString> redeemTicket(const QString& ticket, const QString& appId);

  const Sm2KeyPair& keyPair() const { return keys_; }
  int loginCount() const { return logins_; }
  int entryCount() const { return entries_; }
  // The decrypted passwords of the login requests, in order.
  const QList<QByteArray>& receivedPasswords() const { return receivedPasswords_; }

 private:
  FakeResponse loginPage(const FakeHttpRequest& request) const;
  FakeResponse login(const FakeHttpRequest& request);
  FakeResponse entry(const FakeHttpRequest& request, const QString& appId, const std::optional<QString>& account);
  FakeResponse handOver(const QUrl& target) const;

  Sm2KeyPair keys_;
  std::map<QString, QString> passwords_;
  std::map<QString, QUrl> services_;
  std::map<QString, QString> sessions_;                    // SSO_TGC -> user
  std::map<QString, std::pair<QString, QString>> tickets_;  // ticket -> (appId, user)
  QString campusDomain_;
  LoginMode loginMode_ = LoginMode::normal;
  EntryStyle entryStyle_ = EntryStyle::redirect;
  int logins_ = 0;
  int entries_ = 0;
  int serial_ = 0;
  QList<QByteArray> receivedPasswords_;
};

}  // namespace zota::testing::campus
