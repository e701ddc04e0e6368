#include "app/mail/radar/mail_source_store.h"

#include "app/base/iso_time.h"
#include "app/settings/account_record_store.h"
#include "app/ui/text/app_enumerations.h"

#include <algorithm>
#include <array>

namespace zota {
namespace {

constexpr std::array<QStringView, 5> kMailSourceEndpoints{u"policy", u"consent", u"preflight", u"observations",
                                                          u"acquire"};
constexpr auto kNotSelectedFreshness = std::chrono::seconds(300);

bool memberIsTrue(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

QString memberText(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return qStringOf(found->get_ref<const std::string&>());
}

}  // namespace

MailSourceException::MailSourceException(QString code) : Error(mailSourceErrorText(code)), code_(std::move(code)) {}

QString mailSourceErrorCode(const AssistantHttpResponse& response) {
  const std::optional<Json> body = tryDecodeJsonObject(response.body);
  if (body) {
    const auto detail = body->find("detail");
    if (detail != body->end()) {
      if (detail->is_string()) return qStringOf(detail->get_ref<const std::string&>());
      if (detail->is_object()) {
        const auto code = detail->find("code");
        if (code != detail->end() && code->is_string()) return qStringOf(code->get_ref<const std::string&>());
      }
    }
  }
  return QStringLiteral("request_failed");
}

QCoro::Task<Json> callMailSource(AssistantServiceClient& client, QString account, QString endpoint,
                                 std::optional<Json> body, AssistantValidityCheck isCurrent) {
  if (std::find(kMailSourceEndpoints.begin(), kMailSourceEndpoints.end(), QStringView(endpoint)) ==
      kMailSourceEndpoints.end()) {
    throw FormatError(QStringLiteral("Unknown mail source endpoint"));
  }
  const QByteArray method = !body ? QByteArray("GET") : (endpoint == u"consent" ? QByteArray("PUT") : QByteArray("POST"));
  const QString path = QStringLiteral("/v1/mail-source/") + endpoint;
  const bool idempotent = !body;
  AssistantServiceClient* sender = &client;
  AssistantServiceClient::AuthorisedRequest request = [sender, method, path, body, idempotent](QString token) {
    return sender->sendAssistantJsonRequest(method, path, std::move(token), body, idempotent);
  };
  QCoro::Task<AssistantHttpResponse> sending = client.withAssistantDeviceToken(account, std::move(request), isCurrent);
  const AssistantHttpResponse response = co_await std::move(sending);
  if (response.status < 200 || response.status > 299) throw MailSourceException(mailSourceErrorCode(response));
  Json answer = requireJsonObject(response.body);
  co_return answer;
}

MailSourceStore::MailSourceStore(AssistantServiceClient& client, AccountRecordStore& records, LanguageSource language,
                                 Clock* clock)
    : client_(client), records_(records), language_(std::move(language)), clock_(clock ? clock : &systemClock()) {}

QCoro::Task<Json> MailSourceStore::refreshMailSourcePolicy(QString account, AssistantValidityCheck isCurrent) {
  QCoro::Task<Json> calling = callMailSource(client_, std::move(account), QStringLiteral("policy"), std::nullopt,
                                             std::move(isCurrent));
  Json answer = co_await std::move(calling);
  policy_ = answer;
  co_return answer;
}

qint64 MailSourceStore::currentMailSourceEpoch() const {
  if (!policy_) throw MailSourceException(QStringLiteral("provider_not_configured"));
  const auto consent = policy_->find("consent");
  if (consent == policy_->end() || !consent->is_object() || !memberIsTrue(*consent, "enabled") ||
      !memberIsTrue(*consent, "current")) {
    throw MailSourceException(QStringLiteral("mail_source_consent_required"));
  }
  if (!memberIsTrue(*consent, "approved")) throw MailSourceException(QStringLiteral("mail_source_device_approval_required"));
  const auto readiness = policy_->find("readiness");
  if (readiness == policy_->end() || !readiness->is_string()) {
    throw MailSourceException(QStringLiteral("provider_not_configured"));
  }
  const QString readinessText = qStringOf(readiness->get_ref<const std::string&>());
  if (readinessText != u"ready") throw MailSourceException(readinessText);
  const auto epoch = consent->find("epoch");
  const std::optional<qint64> value = epoch == consent->end() ? std::nullopt : jsonInt64(*epoch);
  // A consent without a whole epoch cannot tag observations.
  if (!value) throw MailSourceException(QStringLiteral("provider_not_configured"));
  return *value;
}

Json MailSourceStore::policyVersion() const {
  if (!policy_) return nullptr;
  const auto version = policy_->find("version");
  return version == policy_->end() ? Json(nullptr) : *version;
}

QCoro::Task<void> MailSourceStore::ensureObservationsLoaded(QString account) {
  if (loaded_) co_return;
  if (loadFailure_) std::rethrow_exception(loadFailure_);
  QCoro::Task<void> loading = load_.run([this, account]() { return loadObservations(account); });
  co_await std::move(loading);
}

QCoro::Task<void> MailSourceStore::loadObservations(QString account) {
  try {
    QCoro::Task<std::optional<Json>> reading =
        records_.readAccountRecord(account, QString::fromLatin1(kMailSourceObservationsRecord));
    const std::optional<Json> record = co_await std::move(reading);
    Json map = Json::object();
    if (record && record->is_object()) {
      for (auto it = record->begin(); it != record->end(); ++it) {
        if (it.value().is_object()) map[it.key()] = it.value();
      }
    }
    observations_ = std::move(map);
    loaded_ = true;
  } catch (...) {
    // The store never tries again: a later pass must not overwrite a record it could not read.
    loadFailure_ = std::current_exception();
    throw;
  }
}

QCoro::Task<void> MailSourceStore::saveObservations(QString account, AssistantValidityCheck isCurrent) {
  const Json copy = observations_;
  QCoro::Task<void> writing = records_.writeAccountRecord(account, QString::fromLatin1(kMailSourceObservationsRecord),
                                                          copy, std::move(isCurrent));
  co_await std::move(writing);
}

std::optional<Json> MailSourceStore::observation(const QString& key) const {
  const auto found = observations_.find(utf8Of(key));
  if (found == observations_.end()) return std::nullopt;
  return *found;
}

std::optional<Json> MailSourceStore::currentObservation(const QString& key) const {
  std::optional<Json> entry = observation(key);
  if (!entry) return std::nullopt;
  const qint64 epoch = currentMailSourceEpoch();
  const auto stored = entry->find("epoch");
  if (stored == entry->end() || jsonInt64(*stored) != epoch) return std::nullopt;
  return entry;
}

void MailSourceStore::insertObservation(const QString& key, Json entry) {
  observations_[utf8Of(key)] = std::move(entry);
  while (qsizetype(observations_.size()) > kMaxMailSourceObservations) observations_.erase(observations_.begin());
}

void MailSourceStore::removeObservation(const QString& key) { observations_.erase(utf8Of(key)); }

bool MailSourceStore::isObservationBlocked(const QString& key) const {
  const std::optional<Json> entry = observation(key);
  return entry && memberText(*entry, "status") == u"blocked_secret";
}

bool MailSourceStore::isObservationExcluded(const QString& key, Instant now) const {
  const std::optional<Json> entry = observation(key);
  if (!entry) return false;
  const QString status = memberText(*entry, "status");
  if (status == u"blocked_secret") return true;
  if (status != u"not_selected") return false;
  const auto version = entry->find("policy_version");
  if (version == entry->end() || !policy_ || !jsonDeepEquals(*version, policyVersion())) return false;
  const std::optional<Instant> checked = parseIsoInstantTolerant(memberText(*entry, "checked_at"));
  return checked && *checked >= now - kNotSelectedFreshness;
}

}  // namespace zota
