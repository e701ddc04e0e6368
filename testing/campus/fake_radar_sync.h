// FakeRadarSync: the back end's radar snapshot and radar setting as a stateful route set for a
// FakeHttpsServer, mounted on the back-end host beside FakeAssistantService and FakeMailSource; the bearers
// it accepts are FakeQxService's device tokens. Shared by the tests and the sandbox; no test framework.
//
//   - "/v1/assistant/mail-radar/snapshot" GET: {"version", "items"} of the bearer's account (version 0 and
//     no items at first); PATCH {"protocol_version", "expected_version", "items"}: a stale
//     expected_version is 409, else the items replace the held ones by "key" (new keys appended) and the
//     version rises by one, even for an empty item list.
//   - "/v1/settings/mail_radar.v1" GET: {"version", "value"} or 404 while absent; PUT
//     {"expected_version", "value"}: 409 unless expected_version equals the held version (0 while absent),
//     else the value is stored under the next version.
// A switch answers every request of one kind with 403, 404 or 412, drops every connection (offline), or with a raw body a test sets; the
// hook runs before a request is answered (another device writing between this device's GET and PATCH).
// Request bodies are recorded in arrival order.
#pragma once

#include "testing/campus/fake_qx_service.h"
#include "testing/fake_https_server.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace zota::testing::campus {

using RadarSyncJson = nlohmann::ordered_json;

class FakeRadarSync {
 public:
  static inline const QString snapshotPath = QStringLiteral("/v1/assistant/mail-radar/snapshot");
  static inline const QString settingPath = QStringLiteral("/v1/settings/mail_radar.v1");

  enum class Target { snapshot, setting };

  struct Snapshot {
    qint64 version = 0;
    RadarSyncJson items = RadarSyncJson::array();
  };
  struct Setting {
    qint64 version = 0;
    RadarSyncJson value;
  };
  struct Request {
    Target target;
    QByteArray method;
    QString email;
    RadarSyncJson body;  // null without a body
  };

  explicit FakeRadarSync(FakeQxService& qx) : qx_(qx) {}

  void mount(FakeHttpsServer& server);

  // Keyed by the account's e-mail as the QX service knows it.
  Snapshot& snapshot(const QString& email) { return snapshots_[email]; }
  std::optional<Setting>& setting(const QString& email) { return settings_[email]; }

  // Every later request of the target answers this status (0 clears the switch).
  void setRefusal(Target target, int status) { refusals_[target] = status; }
  // While offline every request's connection is dropped unanswered, as by a stopped back end.
  void setOffline(bool offline) { offline_ = offline; }
  // The next requests of the target (any method) answer this body with status 200, one per call.
  void queueRawAnswer(Target target, FakeResponse response) { rawAnswers_[target].push_back(std::move(response)); }
  // Runs before each request is answered, after it was recorded.
  void setBeforeAnswer(std::function<void(const Request&)> hook) { beforeAnswer_ = std::move(hook); }

  const std::vector<Request>& requests() const { return requests_; }
  std::vector<Request> requestsOf(Target target, const QByteArray& method) const;

  // The value form of the setting as the app writes it.
  static RadarSyncJson settingValue(bool enabled, int lookbackDays, std::optional<QString> consentVersion);

 private:
  FakeResponse answer(Target target, const FakeHttpRequest& request);
  FakeResponse answerSnapshot(const QString& email, const FakeHttpRequest& request, const RadarSyncJson& body);
  FakeResponse answerSetting(const QString& email, const FakeHttpRequest& request, const RadarSyncJson& body);

  FakeQxService& qx_;
  std::map<QString, Snapshot> snapshots_;
  std::map<QString, std::optional<Setting>> settings_;
  std::map<Target, int> refusals_;
  std::map<Target, std::vector<FakeResponse>> rawAnswers_;
  std::function<void(const Request&)> beforeAnswer_;
  bool offline_ = false;
  std::vector<Request> requests_;
};

}  // namespace zota::testing::campus
