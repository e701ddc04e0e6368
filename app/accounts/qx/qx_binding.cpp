// The QX account's binding by e-mail code, its devices, the sync switch and legacy data.
#include "app/accounts/qx/qx_account_service.h"

#include "app/base/exclusive_run.h"

#include <algorithm>
#include <cmath>

namespace zota {

namespace {

using namespace std::chrono_literals;

QString verifyVersionText(const PackageInfo& info) { return info.version.trimmed() + u'+' + info.buildNumber.trimmed(); }

}  // namespace

int QxAccountService::resendWaitSeconds(const QString& account) const {
  const auto found = resendNotBefore_.find(schoolMailAddressOf(account));
  if (found == resendNotBefore_.end()) return 0;
  const qint64 leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(found->second - clock_->now()).count();
  if (leftMs <= 0) return 0;
  return int((leftMs + 999) / 1000);
}

QCoro::Task<QString> QxAccountService::requestEmailChallenge(QString account) {
  const QString address = schoolMailAddressOf(account);
  const int generation = generation_;
  std::function<QCoro::Task<QString>()> job = [this, address, generation]() {
    return requestChallengeSteps(address, generation);
  };
  QCoro::Task<QString> running = runExclusive(QStringLiteral("qx-code:") + address, std::move(job));
  const QString challengeId = co_await std::move(running);
  co_return QString(challengeId);
}

QCoro::Task<QString> QxAccountService::requestChallengeSteps(QString address, int generation) {
  const QPointer<QxAccountService> self(this);
  checkAccountGeneration(address, generation);
  if (resendWaitSeconds(address) > 0) throw QxAccountException(QStringLiteral("操作过于频繁，请稍后再试。"));
  // A corrupt installation id is what asks for this rebinding: set it aside and start a new one.
  QCoro::Task<QString> identifying = installationIdForRebinding();
  co_await std::move(identifying);
  ensureAlive(self);
  QCoro::Task<Json> registering = sendQxRequest(address, QStringLiteral("/v2/qx/installation"), Json::object());
  co_await std::move(registering);
  ensureAlive(self);
  checkAccountGeneration(address, generation);
  Json request = Json::object();
  request["email"] = utf8Of(address);
  QCoro::Task<Json> asking = sendQxRequest(address, QStringLiteral("/v2/qx/email-challenges"), request);
  const Json answer = co_await std::move(asking);
  ensureAlive(self);
  checkAccountGeneration(address, generation);
  qint64 wait = 40;
  const auto resend = answer.find("resend_after");
  if (resend != answer.end() && !resend->is_null()) {
    const std::optional<qint64> seconds = jsonInt64(*resend);
    if (!seconds) throw FormatError(QStringLiteral("Invalid JSON member: resend_after"));
    wait = *seconds;
  }
  wait = std::clamp<qint64>(wait, 40, 3600);
  resendNotBefore_[address] = clock_->now() + std::chrono::seconds(wait);
  const auto id = answer.find("challenge_id");
  if (id == answer.end() || !id->is_string()) throw FormatError(QStringLiteral("Invalid JSON member: challenge_id"));
  co_return qStringOf(id->get<std::string>());
}

QCoro::Task<void> QxAccountService::verifyEmailChallenge(QString account, QString challengeId, QString code) {
  const QString address = schoolMailAddressOf(account);
  const int generation = generation_;
  checkAccountGeneration(address, generation);
  Json request = Json::object();
  request["challenge_id"] = utf8Of(challengeId);
  request["code"] = utf8Of(code.trimmed());
  request["platform"] = "windows";
  request["device_label"] = "ZOTA.QX windows";
  request["app_version"] = utf8Of(verifyVersionText(packageInfo_()));
  const QPointer<QxAccountService> self(this);
  QCoro::Task<Json> asking = sendQxRequest(address, QStringLiteral("/v2/qx/email-challenges/verify"), request);
  const Json answer = co_await std::move(asking);
  ensureAlive(self);
  checkAccountGeneration(address, generation);
  const auto email = answer.find("email");
  const auto token = answer.find("device_token");
  if (email == answer.end() || !email->is_string() || qStringOf(email->get<std::string>()) != address ||
      token == answer.end() || !token->is_string())
    throw DeviceEnrollmentRequired();
  const QString deviceToken = qStringOf(token->get<std::string>());
  // Queued on the chain, the change may start after the service is gone.
  std::function<QCoro::Task<void>()> change = [self, address, generation, deviceToken]() -> QCoro::Task<void> {
    ensureAlive(self);
    QCoro::Task<QString> identifying = self->installationId();
    const QString id = co_await std::move(identifying);
    ensureAlive(self);
    QCoro::Task<void> writing = self->writeDeviceIdentity(address, DeviceIdentityRecord{id, deviceToken});
    co_await std::move(writing);
    ensureAlive(self);
    self->checkAccountGeneration(address, generation);
    QCoro::Task<QString> naming = self->syncFlagKey(address);
    const QString syncKey = co_await std::move(naming);
    ensureAlive(self);
    QCoro::Task<void> flagging = self->installationStore_.write(syncKey, QStringLiteral("false"));
    co_await std::move(flagging);
    ensureAlive(self);
    self->syncEnabled_[address] = false;
    self->bound_[address] = true;
    self->notify();
  };
  QCoro::Task<void> storing = runIdentityChange(address, std::move(change));
  co_await std::move(storing);
}

QCoro::Task<QList<Json>> QxAccountService::listQxDevices(QString account) {
  const QString address = schoolMailAddressOf(account);
  QCoro::Task<Json> asking = sendQxRequest(address, QStringLiteral("/v2/qx/devices"));
  const Json answer = co_await std::move(asking);
  const auto devices = answer.find("devices");
  if (devices == answer.end() || !devices->is_array()) throw FormatError(QStringLiteral("Invalid JSON member: devices"));
  QList<Json> list;
  for (const Json& device : *devices) {
    if (!device.is_object()) throw FormatError(QStringLiteral("Invalid JSON member: devices"));
    list.append(device);
  }
  co_return list;
}

QCoro::Task<void> QxAccountService::revokeQxDevice(QString account, QString deviceId) {
  const QString address = schoolMailAddressOf(account);
  checkAccountGeneration(address, generation_);
  Json request = Json::object();
  request["device_id"] = utf8Of(deviceId);
  const QPointer<QxAccountService> self(this);
  QCoro::Task<Json> revoking = sendQxRequest(address, QStringLiteral("/v2/qx/devices/revoke"), request);
  co_await std::move(revoking);
  ensureAlive(self);
  // When this device was the one revoked, the fresh status clears the binding.
  lastStatusRefresh_.erase(address);
  QCoro::Task<void> refreshing = refreshAccountStatus(address);
  co_await std::move(refreshing);
}

QCoro::Task<void> QxAccountService::setQxSyncEnabled(QString account, bool enabled) {
  const QString address = schoolMailAddressOf(account);
  const int generation = generation_;
  checkAccountGeneration(address, generation);
  if (!isAccountBound(address)) throw DeviceEnrollmentRequired();
  Json request = Json::object();
  request["enabled"] = enabled;
  const QPointer<QxAccountService> self(this);
  QCoro::Task<Json> switching = sendQxRequest(address, QStringLiteral("/v2/qx/sync"), request);
  co_await std::move(switching);
  ensureAlive(self);
  checkAccountGeneration(address, generation);
  QCoro::Task<QString> naming = syncFlagKey(address);
  const QString syncKey = co_await std::move(naming);
  ensureAlive(self);
  QCoro::Task<void> writing = installationStore_.write(syncKey, enabled ? QStringLiteral("true") : QStringLiteral("false"));
  co_await std::move(writing);
  ensureAlive(self);
  syncEnabled_[address] = enabled;
  notify();
}

QCoro::Task<Json> QxAccountService::fetchLegacyData(QString account) {
  const QString address = schoolMailAddressOf(account);
  QCoro::Task<Json> asking = sendQxRequest(address, QStringLiteral("/v2/qx/legacy-data"));
  Json answer = co_await std::move(asking);
  co_return answer;
}

QCoro::Task<Json> QxAccountService::recoverLegacyData(QString account, QStringList domains, QStringList memoryIds) {
  const QString address = schoolMailAddressOf(account);
  checkAccountGeneration(address, generation_);
  Json request = Json::object();
  request["domains"] = Json::array();
  for (const QString& domain : domains) request["domains"].push_back(utf8Of(domain));
  request["memory_ids"] = Json::array();
  for (const QString& id : memoryIds) request["memory_ids"].push_back(utf8Of(id));
  QCoro::Task<Json> asking = sendQxRequest(address, QStringLiteral("/v2/qx/legacy-data/recover"), request);
  Json answer = co_await std::move(asking);
  co_return answer;
}

}  // namespace zota
