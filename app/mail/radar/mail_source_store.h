// MailSourceStore: the client side of the back end's mail source for one radar controller. It reads the
// mail-source policy (readiness, consent, epoch, day range), keeps the per-account map of what it has
// observed in the encrypted account record "mail-source.observations.v1", and answers the radar's
// questions about single mails (blocked because it holds a secret, recently not selected).
//
// The observation map keeps its insertion order through save and load and is trimmed to 10,000 entries by
// dropping the key inserted first. An entry made under another consent epoch counts as absent. The map is
// loaded once per store: the first load's outcome, success or failure, is every later caller's outcome.
// UI thread only; the map changes only between asynchronous steps.
#pragma once

#include "app/assistant/service/assistant_service_client.h"
#include "app/base/clock.h"
#include "app/base/errors.h"
#include "app/base/json_helpers.h"
#include "app/base/single_flight.h"
#include "app/mail/radar/radar_item_merge.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace zota {

class AccountRecordStore;

inline constexpr char kMailSourceObservationsRecord[] = "mail-source.observations.v1";
inline constexpr qsizetype kMaxMailSourceObservations = 10000;

// A mail-source failure by its code ("provider_not_configured", "quota_exceeded", ...); the text is the
// code's user text.
class MailSourceException : public Error {
 public:
  explicit MailSourceException(QString code);
  const QString& code() const { return code_; }

 private:
  QString code_;
};

// The code of a refused answer: "detail" as a text, or its "code" text; else "request_failed".
QString mailSourceErrorCode(const AssistantHttpResponse& response);

// One call of "/v1/mail-source/<endpoint>" with the account's device token: GET without a body, PUT for
// "consent", POST otherwise. A 2xx answer must be a JSON object. FormatError "Unknown mail source endpoint"
// for any other endpoint than "policy", "consent", "preflight", "observations" and "acquire".
QCoro::Task<Json> callMailSource(AssistantServiceClient& client, QString account, QString endpoint,
                                 std::optional<Json> body, AssistantValidityCheck isCurrent);

class MailSourceStore final : public MailObservationLookup {
 public:
  using LanguageSource = std::function<QString()>;

  // clock: default systemClock(). All must outlive the store.
  MailSourceStore(AssistantServiceClient& client, AccountRecordStore& records, LanguageSource language,
                  Clock* clock = nullptr);

  AssistantServiceClient& client() const { return client_; }
  Clock& clock() const { return *clock_; }
  QString radarLanguage() const { return language_ ? language_() : QString(); }

  // GET "policy"; the answer becomes the store's policy.
  QCoro::Task<Json> refreshMailSourcePolicy(QString account, AssistantValidityCheck isCurrent = {});
  const std::optional<Json>& policy() const { return policy_; }
  // The epoch observations are made under, or MailSourceException: "provider_not_configured" before any
  // policy, "mail_source_consent_required", "mail_source_device_approval_required", or the readiness text.
  qint64 currentMailSourceEpoch() const;
  // The policy's "version", or null when there is no policy or it has none.
  Json policyVersion() const;

  QCoro::Task<void> ensureObservationsLoaded(QString account);
  bool isLoaded() const { return loaded_; }
  // Writes the whole map; the record store refuses a stale write.
  QCoro::Task<void> saveObservations(QString account, AssistantValidityCheck isCurrent = {});

  // The entry of the key, whatever its epoch; none when absent.
  std::optional<Json> observation(const QString& key) const;
  // The entry when it was made under the current epoch.
  std::optional<Json> currentObservation(const QString& key) const;
  // Inserts or replaces (a replaced key keeps its place); trims the oldest keys beyond 10,000.
  void insertObservation(const QString& key, Json entry);
  void removeObservation(const QString& key);
  const Json& observations() const { return observations_; }

  bool isObservationBlocked(const QString& key) const override;
  bool isObservationExcluded(const QString& key, Instant now) const override;

  // The reason code of the last pass ("invalid_request" when it skipped a rejected mail), empty otherwise.
  const QString& lastPassReason() const { return lastPassReason_; }
  void setLastPassReason(QString reason) { lastPassReason_ = std::move(reason); }

 private:
  QCoro::Task<void> loadObservations(QString account);

  AssistantServiceClient& client_;
  AccountRecordStore& records_;
  LanguageSource language_;
  Clock* clock_;
  std::optional<Json> policy_;
  Json observations_ = Json::object();
  bool loaded_ = false;
  std::exception_ptr loadFailure_;
  SingleFlight<void> load_;
  QString lastPassReason_;
};

}  // namespace zota
