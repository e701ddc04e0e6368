// FakeQxService: the QX account calls of the app's back end (and its device heartbeat) as a stateful
// route set for a FakeHttpsServer, beside FakeBackEnd's public documents on the same host. Shared by the
// tests and the sandbox.
//
// State: installation keys (registered bearers), e-mail challenges with their codes, issued device tokens
// and their devices, the multi-device sync flag per address, the legacy data document and heartbeats. On a
// challenge the verification mail goes to the mail delivery callback (the mail fixture's saveMessage in
// tests and the sandbox); challenges alternate between a mail with an RFC 2047-encoded challenge header
// and a multipart/alternative one. Tests queue raw answers for a path (401, 403, 422, 429 with
// "retry-after", "detail.code" bodies, 3xx, 500 bursts, oversize bodies) that answer the next requests
// there, one each, before the state answers again. UI thread only; it must outlive the routes it mounted.
#pragma once

#include "testing/fake_https_server.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace zota::testing::campus {

using QxJson = nlohmann::ordered_json;

class FakeQxService {
 public:
  static inline const QString installationPath = QStringLiteral("/v2/qx/installation");
  static inline const QString challengesPath = QStringLiteral("/v2/qx/email-challenges");
  static inline const QString verifyPath = QStringLiteral("/v2/qx/email-challenges/verify");
  static inline const QString statusPath = QStringLiteral("/v2/qx/status");
  static inline const QString devicesPath = QStringLiteral("/v2/qx/devices");
  static inline const QString revokePath = QStringLiteral("/v2/qx/devices/revoke");
  static inline const QString syncPath = QStringLiteral("/v2/qx/sync");
  static inline const QString legacyDataPath = QStringLiteral("/v2/qx/legacy-data");
  static inline const QString recoverPath = QStringLiteral("/v2/qx/legacy-data/recover");
  static inline const QString heartbeatPath = QStringLiteral("/v1/devices/current/heartbeat");

  enum class MailForm { encodedHeader, alternative };
  // (address, raw RFC 5322 message)
  using MailDelivery = std::function<void(const QString&, const QByteArray&)>;

  struct Device {
    QString id;
    QString email;
    QString token;
    QString platform;
    QString appVersion;
    QString verifiedAt;
    bool revoked = false;
  };

  FakeQxService();

  void mount(FakeHttpsServer& server);
  // Keeps the state (installations, challenges, devices, sync flags, the legacy document) in this file:
  // read now when it exists, written after every answer, so a restarted sandbox keeps its bindings.
  // Throws std::runtime_error when the file does not read.
  void setStateFile(const QString& path);
  void setMailDelivery(MailDelivery delivery) { delivery_ = std::move(delivery); }

  // The verification mail the service sends.
  static QByteArray challengeMail(const QString& address, const QString& challengeId, const QString& code,
                                  MailForm form);

  // Answers the next request to the path with `answer` instead of the state.
  void queueAnswer(const QString& path, FakeResponse answer);
  int requestCount(const QString& path) const;
  // "resend_after" of the next challenge answers (none: left out); 60 at first.
  void setResendAfter(std::optional<qint64> seconds) { resendAfter_ = seconds; }
  // A device token issued elsewhere for the address (another device of the account). An empty
  // verifiedAt leaves "verified_at" out of the device list.
  QString addOtherDevice(const QString& email, const QString& platform,
                         const QString& verifiedAt = QStringLiteral("2026-11-02T08:30:00Z"),
                         const QString& appVersion = QStringLiteral("1.2.4+2026090101"));
  // The demo account's other devices and legacy data: {"other_devices": [{"platform", "app_version",
  // "verified_at" (epoch seconds)}], "legacy_data": the legacy-data answer}. Either may be absent.
  void seedDemoData(const QString& email, const QxJson& demo);

  std::optional<QString> lastChallengeId() const { return lastChallengeId_; }
  std::optional<QString> codeOf(const QString& challengeId) const;
  const std::vector<Device>& devices() const { return devices_; }
  bool isRegisteredInstallation(const QString& bearer) const { return installations_.count(bearer) != 0; }
  bool syncEnabled(const QString& email) const;
  void setLegacyData(QxJson document) { legacyData_ = std::move(document); }
  int heartbeatCount() const { return heartbeats_; }
  // Revokes the device holding this token, as another device of the account would.
  void revokeToken(const QString& token);
  // The address of the device that holds this token, while it is not revoked (the back end's other
  // services check their bearer with it).
  std::optional<QString> emailOfDeviceToken(const QString& token) const;

 private:
  struct Challenge {
    QString email;
    QString code;
    bool used = false;
  };

  FakeResponse answer(const QString& path, const FakeHttpRequest& request);
  FakeResponse serve(const QString& path, const FakeHttpRequest& request);
  const Device* deviceOf(const FakeHttpRequest& request, bool* revoked = nullptr) const;

  void saveState() const;

  QString stateFile_;
  MailDelivery delivery_;
  std::map<QString, std::deque<FakeResponse>> queued_;
  std::map<QString, int> requestCounts_;
  std::set<QString> installations_;
  std::map<QString, Challenge> challenges_;
  std::vector<Device> devices_;
  std::map<QString, bool> sync_;
  QxJson legacyData_;
  std::optional<qint64> resendAfter_ = 60;
  std::optional<QString> lastChallengeId_;
  int challengeCount_ = 0;
  int heartbeats_ = 0;
};

}  // namespace zota::testing::campus
