// FakeQvs: the school's activity check-in system QVS as a route set for a FakeHttpsServer, shared by the
// tests and the sandbox.
//
// It speaks QVS's wire format: POST "/api/auth/login" with a JSON object of "username" or "email" and
// "password" answers the envelope {"success": true, "code": 200, "result": {"token"}}, or for unknown
// accounts and wrong passwords {"success": false, "code": "auth.failed", "message"} (HTTP 200). GET
// "/api/user/authorityUser/list" (projects) and "/api/user/checkin/log/list" (records) take the token as
// it was issued in "Authorization" and answer {"success": true, "code": 200, "result": {"totalCount",
// "pageNo", "data"}}, 30 elements a page. A missing, unknown or expired token answers HTTP 401, or after
// setTokenRejection(loginExpiredCode) HTTP 200 with code "login.expired". Both lists check "pageNo" (1 to
// 10000) and "pageSize" ("30"); the records list also "projectId" (an id of the user's projects),
// "sortField" ("createTime") and "sortOrder" ("descend"); a bad query answers HTTP 200 with code
// "request.invalid".
//
// State: the accounts (demo "users.json"), the projects per user (demo "projects.json": user → list of
// elements as QVS sends them) and the records per user and project (demo "records.json"), and the tokens
// issued, all in memory: a restarted sandbox asks for a new login, which clients do on the 401.
//
// Tests steer it through the state and through the fault script, which answers the next requests of a
// target ("login", "projects" or "records") with a scripted fault instead. Nothing here depends on a test
// framework. UI thread only; the fake must outlive the routes it mounted.
#pragma once

#include "testing/fake_https_server.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <map>
#include <optional>

namespace zota::testing::campus {

using QvsJson = nlohmann::ordered_json;

struct QvsFault {
  enum class Kind {
    status,            // an empty answer with `status` (503, 500, 408 …)
    redirect,          // 302 to the login page of another host
    oversized,         // 200 with a JSON-looking body of 2 MiB + 1 bytes
    malformedElement,  // the normal answer with one element whose id is "a b"
    slowHead,          // the normal answer with its head held back by `delay`
    raw,               // 200 with `body` as it stands (envelope variants)
  };

  Kind kind = Kind::status;
  int status = 503;
  std::chrono::milliseconds delay{0};
  QByteArray body;

  static QvsFault httpStatus(int code) { return {Kind::status, code, {}, {}}; }
  static QvsFault of(Kind kind) { return {kind, 0, {}, {}}; }
  static QvsFault slowHead(std::chrono::milliseconds delay) { return {Kind::slowHead, 0, delay, {}}; }
  static QvsFault rawBody(QByteArray body) { return {Kind::raw, 200, {}, std::move(body)}; }
};

class FakeQvs {
 public:
  static constexpr const char* loginTarget = "login";
  static constexpr const char* projectsTarget = "projects";
  static constexpr const char* recordsTarget = "records";
  enum class TokenRejection { http401, loginExpiredCode };

  // The demo data of the source tree (testing/campus/demo_data/qvs).
  static QString defaultDemoDataFolder();

  // Throws std::runtime_error when a data file does not read.
  explicit FakeQvs(QString demoDataFolder = defaultDemoDataFolder());

  // Adds the three endpoints below `pathPrefix` ("" for a host of its own).
  void mount(FakeHttpsServer& server, const QString& pathPrefix = QString());

  // --- Faults: each entry answers one request of the target, in the order added ---
  void addFault(const QString& target, QvsFault fault, int times = 1);
  void clearFaults() { faults_.clear(); }

  // --- State ---
  void setTokenRejection(TokenRejection rejection) { rejection_ = rejection; }
  // Every issued token stops working.
  void expireTokens();
  // Replaces the token the next login issues (once); for token edge cases.
  void setNextToken(const QvsJson& token) { nextToken_ = token; }
  void setProjects(const QString& userName, const QvsJson& elements);
  void setRecords(const QString& userName, const QString& projectId, const QvsJson& elements);

  // --- What arrived ---
  int requestCount(const QString& target) const;
  QStringList issuedTokens() const { return issued_; }
  // The JSON body of the last login.
  QvsJson lastLoginBody() const { return lastLogin_; }

 private:
  FakeResponse answerLogin(const FakeHttpRequest& request);
  FakeResponse answerList(const FakeHttpRequest& request, const QString& target);
  std::optional<QString> userOfToken(const QByteArray& token) const;
  FakeResponse applyFault(const QvsFault& fault, const QvsJson& normal) const;

  QvsJson users_;
  QvsJson projects_;
  QvsJson records_;
  std::map<QString, QString> tokens_;  // token → user name, valid ones only
  QStringList issued_;
  std::optional<QvsJson> nextToken_;
  TokenRejection rejection_ = TokenRejection::http401;
  std::map<QString, std::deque<QvsFault>> faults_;
  std::map<QString, int> counts_;
  QvsJson lastLogin_;
};

}  // namespace zota::testing::campus
