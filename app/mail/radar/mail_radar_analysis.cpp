#include "app/mail/radar/mail_radar_analysis.h"

#include "app/base/iso_time.h"
#include "app/mail/radar/mail_source_observation.h"
#include "app/mail/radar/mail_text_heuristics.h"

#include <array>

namespace zota {
namespace {

struct ObligationLabels {
  const char* key;
  const char16_t* simplified;
  const char16_t* traditional;
  const char16_t* english;
};

constexpr std::array<ObligationLabels, 5> kObligationLabels{{
    {"required", u"必须处理", u"必須處理", u"Required"},
    {"conditional_required", u"条件必办", u"條件必辦", u"Required if applicable"},
    {"optional", u"自愿参与", u"自願參與", u"Optional"},
    {"informational", u"仅供知悉", u"僅供知悉", u"For information"},
    {"unknown", u"待确认", u"待確認", u"Uncertain"},
}};

[[noreturn]] void schemaInvalid() { throw RadarAnalysisTypeError(); }

QString optionalTextOf(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return qStringOf(found->get_ref<const std::string&>());
}

QString requiredTextOf(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) schemaInvalid();
  return qStringOf(found->get_ref<const std::string&>());
}

QString statusText(const Json& answer) { return optionalTextOf(answer, "status"); }

bool exactlyTrue(const Json* object, const char* key) {
  if (!object || !object->is_object()) return false;
  const auto found = object->find(key);
  return found != object->end() && found->is_boolean() && found->get<bool>();
}

template <typename E>
E enumNamed(const Json& radar, const char* key) {
  const QString name = requiredTextOf(radar, key);
  const std::optional<E> value = enumFromValueName<E>(name);
  if (!value) {
    throw ArgumentError(QString::fromLatin1(key), QStringLiteral("Invalid radar %1: %2").arg(QLatin1String(key), name), name);
  }
  return *value;
}

std::optional<Instant> deadlineTimeOf(const Json& radar) {
  const auto found = radar.find("deadline_at");
  if (found == radar.end() || !found->is_string()) return std::nullopt;
  return parseIsoInstantTolerant(qStringOf(found->get_ref<const std::string&>()));
}

QStringList missingFieldsOf(const Json& result) {
  const auto found = result.find("missing_fields");
  if (found == result.end() || !found->is_array()) schemaInvalid();
  QStringList notes;
  for (const Json& element : *found) {
    if (!element.is_string()) schemaInvalid();
    notes.append(qStringOf(element.get_ref<const std::string&>()));
  }
  return notes;
}

MailRadarItem itemFromResult(const Json& result, const MailMessageDetail& detail, const QString& language, Instant now) {
  const auto radarMember = result.find("radar");
  if (radarMember == result.end() || !radarMember->is_object()) schemaInvalid();
  const Json& radar = *radarMember;
  const auto summaries = radar.find("summaries");
  if (summaries == radar.end() || !summaries->is_object()) schemaInvalid();

  MailRadarItem item;
  // Read in the order the fields are checked, so the first fault decides the error.
  item.summaryZh = requiredTextOf(*summaries, utf8Of(language).c_str());
  item.priority = enumNamed<MailRadarPriority>(radar, "priority");
  item.category = enumNamed<MailRadarCategory>(radar, "category");
  item.actionZh = radarActionText(result, language);
  item.deadlineText = requiredTextOf(radar, "deadline_text");
  item.attachmentNotes = missingFieldsOf(result);
  item.deadlineAt = deadlineTimeOf(radar);
  item.deadlineEvidence = requiredTextOf(radar, "deadline_evidence");
  item.deadlinePrecision = requiredTextOf(radar, "deadline_precision");
  item.bodyCoverage = exactlyTrue(&result, "complete") ? QStringLiteral("complete") : QStringLiteral("partial");

  item.key = mailItemKey(detail.folder, detail.uidValidity.value_or(0), detail.uid);
  item.sourceFolder = detail.folder;
  item.uid = detail.uid;
  item.mailboxUidValidity = detail.uidValidity.value_or(0);
  item.subject = detail.subject;
  item.sender = detail.sender;
  item.recipients = detail.recipients;
  item.receivedAt = detail.date.value_or(now);
  item.originalIsSeen = detail.isSeen;
  item.analyzedAt = now;
  item.hasSourceAttachments = !detail.attachments.isEmpty();
  item.analysisLanguageTag = language;
  item.analysisContractVersion = QLatin1String(kRadarAnalysisContractVersion);
  return item;
}

}  // namespace

QString formatRadarActionItem(const Json& entry, QStringView language) {
  const QString tag = normalizeRadarLanguageTag(language);
  const QString obligation = entry.is_object() ? optionalTextOf(entry, "obligation") : QString();
  const ObligationLabels* labels = &kObligationLabels.back();
  for (const ObligationLabels& row : kObligationLabels) {
    if (obligation == QLatin1String(row.key)) labels = &row;
  }
  const char16_t* label = tag == u"en" ? labels->english : (tag == u"zh-Hant" ? labels->traditional : labels->simplified);
  QStringList parts{QString::fromUtf16(label)};
  parts.append(entry.is_object() ? optionalTextOf(entry, "action") : QString());
  for (const char* key : {"applies_to", "condition", "deadline_text"}) {
    const QString part = entry.is_object() ? optionalTextOf(entry, key) : QString();
    if (!part.isEmpty()) parts.append(part);
  }
  return parts.join(QStringLiteral(" · "));
}

QString radarActionText(const Json& result, QStringView language) {
  const auto items = result.find("action_items");
  QStringList lines;
  if (items != result.end() && items->is_array()) {
    for (const Json& entry : *items) {
      if (!entry.is_object()) schemaInvalid();
      lines.append(formatRadarActionItem(entry, language));
    }
    return lines.join(u'\n');
  }
  const auto actions = result.find("actions");
  if (actions == result.end() || !actions->is_array()) schemaInvalid();
  for (const Json& action : *actions) {
    if (!action.is_string()) schemaInvalid();
    lines.append(qStringOf(action.get_ref<const std::string&>()));
  }
  return lines.join(u'\n');
}

QCoro::Task<MailRadarAnalysisOutcome> acquireRadarAnalysis(MailSourceStore& store, QString account,
                                                           MailCredentials credentials, MailMessageSummary candidate,
                                                           MailMessageDetail detail, ImapMailService& mail,
                                                           AssistantValidityCheck isCurrent, bool manual) {
  QCoro::Task<void> loading = store.ensureObservationsLoaded(account);
  co_await std::move(loading);
  if (!store.policy()) {
    QCoro::Task<Json> refreshing = store.refreshMailSourcePolicy(account, isCurrent);
    co_await std::move(refreshing);
  }
  const qint64 epoch = store.currentMailSourceEpoch();
  QCoro::Task<Json> observing = observeMessage(store, account, credentials, candidate, detail, mail, isCurrent);
  const Json observed = co_await std::move(observing);
  if (statusText(observed) == u"blocked_secret") co_return MailRadarAnalysisSkipped{};
  const QString key = mailItemKey(detail.folder, detail.uidValidity.value_or(0), detail.uid);
  if (!manual && store.isObservationExcluded(key, store.clock().now())) co_return MailRadarAnalysisSkipped{};

  const auto observationId = observed.find("observation_id");
  const Json request{{"epoch", epoch},
                     {"observation_id", observationId == observed.end() ? Json(nullptr) : *observationId},
                     {"mode", manual ? "manual" : "automatic"}};
  QCoro::Task<Json> acquiring = callMailSource(store.client(), account, QStringLiteral("acquire"), request, isCurrent);
  const Json answer = co_await std::move(acquiring);
  const QString status = statusText(answer);
  if (status == u"pending") co_return MailRadarAnalysisPending{};

  const auto resultMember = answer.find("result");
  const Json* result = resultMember == answer.end() ? nullptr : &*resultMember;
  Json entry = observed;
  entry["status"] = utf8Of(status);
  entry["policy_version"] = store.policyVersion();
  entry["classification_pending"] = exactlyTrue(result, "classification_pending");
  entry["analysis_pending"] = exactlyTrue(result, "analysis_pending");
  const Instant now = store.clock().now();
  entry["checked_at"] = utf8Of(formatIsoInstantMilliseconds(now));
  store.insertObservation(key, std::move(entry));
  QCoro::Task<void> saving = store.saveObservations(account, isCurrent);
  co_await std::move(saving);
  if (status == u"not_selected") co_return MailRadarAnalysisSkipped{};

  if (!result || !result->is_object()) schemaInvalid();
  const QString language = normalizeRadarLanguageTag(store.radarLanguage());
  co_return itemFromResult(*result, detail, language, now);
}

}  // namespace zota
