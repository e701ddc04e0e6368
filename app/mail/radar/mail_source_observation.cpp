/*
 * Offers recent inbox mails to the mail source service and records the outcome for each mail in
 * the store. A pass loads the held entries and refreshes the policy first, because the cutoff, the
 * epoch and the choice of mails depend on them, then walks the inbox page by page. For a single
 * mail a local secret test comes first, then a preflight with headers only, then the attachment
 * texts with their own secret test, and last the upload. A mail the service calls invalid is held
 * back for 24 hours, while other errors end the pass.
 */
#include "app/mail/radar/mail_source_observation.h"

#include "app/base/iso_time.h"
#include "app/documents/attachment_texts.h"
#include "app/mail/listing/mailbox_queries.h"
#include "app/mail/radar/mail_text_heuristics.h"
#include "app/mail/radar/source_links.h"
#include "app/mail/reading/mail_message_reader.h"

#include <chrono>

namespace zota {
namespace {

// Texts are limited twice, in UTF-16 units and in UTF-8 bytes, as one does not imply the other:
// 60000 Chinese characters are within the first limit but take 180000 bytes, above the 131072
// allowed.
constexpr qsizetype kBodyUnits = 60000;
constexpr qsizetype kBodyBytes = 131072;
constexpr qsizetype kAttachmentUnits = 12000;
constexpr qsizetype kAttachmentBytes = 20480;
constexpr qsizetype kAttachmentNameUnits = 200;
constexpr qsizetype kManifestEntries = 100;
constexpr qsizetype kSourceLinkLength = 2000;
constexpr int kAttachmentTextsSent = 3;
constexpr auto kInvalidInputBackOff = std::chrono::hours(24);

// Holds nothing of the mail itself. A block found here and one reported by the preflight end in
// the same entry.
Json blockedEntry(qint64 epoch) { return Json{{"epoch", epoch}, {"status", "blocked_secret"}}; }

// A status that is missing or not text gives an empty string, which matches none of the names
// compared against.
QString entryStatus(const Json& entry) {
  const auto status = entry.find("status");
  return status != entry.end() && status->is_string() ? qStringOf(status->get_ref<const std::string&>()) : QString();
}

// What the secret test reads of a mail before anything is sent: subject, plain body and every link that
// would be uploaded (a reset link may sit only in the HTML body's link targets).
QString materialBeforeUpload(const MailMessageDetail& detail, const QList<QUrl>& links) {
  // Built from the full subject and body, before any shortening, so a secret in a part that would
  // be cut out still blocks the mail. Links are written in the encoded form in which they would be
  // uploaded.
  QString material = detail.subject;
  material.append(u'\n').append(detail.body);
  for (const QUrl& link : links) material.append(u'\n').append(link.toString(QUrl::FullyEncoded));
  return material;
}

Json observationBody(qint64 epoch, const Json& headers, const MailMessageDetail& detail, const QList<QUrl>& links,
                     const Json& ticket, const QList<AttachmentTextResult>& texts) {
  Json manifest = Json::array();
  // Names beyond the first 100 are dropped, but attachment_count below still gives the full
  // number.
  for (qsizetype i = 0; i < detail.attachments.size() && i < kManifestEntries; ++i) {
    manifest.push_back(utf8Of(truncateClean(detail.attachments[i].name, kAttachmentNameUnits)));
  }
  const QString body = capUtf8Bytes(truncateMiddle(detail.body, kBodyUnits), kBodyBytes);
  Json sourceLinks = Json::array();
  for (const QUrl& link : links) {
    const QString text = link.toString(QUrl::FullyEncoded);
    // A link that is too long is left out whole, since a shortened one would point somewhere else.
    if (text.size() <= kSourceLinkLength) sourceLinks.push_back(utf8Of(text));
  }
  Json attachments = Json::array();
  for (const AttachmentTextResult& result : texts) {
    if (!result.note.isEmpty()) continue;  // not read
    const QString text = capUtf8Bytes(truncateMiddle(result.text, kAttachmentUnits), kAttachmentBytes);
    // True only if the reader got the whole text and neither limit cuts it. 8000 Chinese
    // characters are within 12000 units but need 24000 bytes, more than 20480, so they are sent
    // shortened and marked incomplete.
    const bool complete = result.complete && result.text.size() <= kAttachmentUnits &&
                          replaceLoneSurrogates(result.text).toUtf8().size() <= kAttachmentBytes;
    attachments.push_back(Json{{"name", utf8Of(truncateClean(result.name, kAttachmentNameUnits))},
                               {"text", utf8Of(text)},
                               {"complete", complete}});
  }
  // body_complete compares the text to be sent with the original, so a cut by either limit makes
  // it false.
  return Json{{"epoch", epoch},
              {"headers", headers},
              {"attachment_manifest", std::move(manifest)},
              {"attachment_count", detail.attachments.size()},
              {"ticket", ticket},
              {"body", utf8Of(body)},
              {"body_complete", body == detail.body},
              {"source_links", std::move(sourceLinks)},
              {"attachments", std::move(attachments)}};
}

// A caller may pass no check at all, which counts as current; calling an empty std::function would
// throw.
bool isCurrentNow(const AssistantValidityCheck& isCurrent) { return !isCurrent || isCurrent(); }

// "source_days" as a positive whole number of days; anything else means the source is not set up.
qint64 sourceDaysOf(const std::optional<Json>& policy) {
  std::optional<qint64> value;
  if (policy) {
    const auto days = policy->find("source_days");
    if (days != policy->end()) value = jsonInt64(*days);
  }
  // Zero days would put the cutoff at the present moment and no mail would count as recent, so it
  // is reported as an error and not run as a pass that finds nothing.
  if (!value || *value <= 0) throw MailSourceException(QStringLiteral("provider_not_configured"));
  return *value;
}

// A held entry that keeps the mail out of this pass: anything but a refusal, or a refusal still backed off
// under the current policy.
enum class HeldEntry { none, skip, backedOff };
HeldEntry heldEntryFor(const MailSourceStore& store, const QString& key, Instant now) {
  const std::optional<Json> entry = store.currentObservation(key);
  if (!entry) return HeldEntry::none;
  // Any other status, uploaded or blocked alike, settles the mail while its entry is current.
  if (entryStatus(*entry) != u"invalid_input") return HeldEntry::skip;
  const auto revision = entry->find("ingest_revision");
  const auto version = entry->find("policy_version");
  const auto retry = entry->find("retry_after");
  const bool revised = revision != entry->end() && jsonInt64(*revision) == 2;
  // A refusal holds only under the policy it was made with; a new policy version allows another
  // try before the 24 hours are over.
  const bool samePolicy = version != entry->end() && jsonDeepEquals(*version, store.policyVersion());
  const std::optional<Instant> retryAfter = retry != entry->end() && retry->is_string()
                                                ? parseIsoInstantTolerant(qStringOf(retry->get_ref<const std::string&>()))
                                                : std::nullopt;
  // All conditions must hold for the mail to stay back. A missing or unreadable retry time
  // therefore leads to a new attempt, not to a mail held for good.
  if (revised && samePolicy && retryAfter && *retryAfter > now) return HeldEntry::backedOff;
  return HeldEntry::none;
}

}  // namespace

// Values come from the fetched detail; the list row only supplies the message id when the detail
// has none. Absent optional fields are sent as empty text or 0, so the set of fields stays the
// same.
Json mailSourceHeaders(const MailMessageSummary& row, const MailMessageDetail& detail) {
  // Recipients and copies share one field and one limit of 2000; without copies the text simply
  // ends in a semicolon.
  const QString recipients = detail.recipients + u';' + detail.cc.value_or(QString());
  const QString messageId = detail.messageId.value_or(row.messageId);
  return Json{{"folder", utf8Of(enumValueName(detail.folder))},
              {"uid_validity", detail.uidValidity.value_or(0)},
              {"uid", detail.uid},
              {"received_at", detail.date ? utf8Of(formatIsoInstantMilliseconds(*detail.date)) : std::string()},
              {"subject", utf8Of(truncateClean(detail.subject, 500))},
              {"sender", utf8Of(truncateClean(detail.sender, 320))},
              {"recipients", utf8Of(truncateClean(recipients, 2000))},
              {"message_id", utf8Of(truncateClean(messageId, 500))},
              {"in_reply_to", utf8Of(truncateClean(detail.inReplyTo.value_or(QString()), 2000))},
              {"references", utf8Of(truncateClean(detail.references.value_or(QString()), 4000))}};
}

// The arguments taken by value stay valid across the waits. `store` and `mail` are references and
// must outlive the task.
QCoro::Task<Json> observeMessage(MailSourceStore& store, QString account, MailCredentials credentials,
                                 MailMessageSummary row, MailMessageDetail detail, ImapMailService& mail,
                                 AssistantValidityCheck isCurrent) {
  ensureAssistantRequestCurrent(isCurrent);
  // Read once before the first wait, so the preflight, the upload and the stored entry all carry
  // the same epoch.
  const qint64 epoch = store.currentMailSourceEpoch();
  // The validity is part of the key because an IMAP server may give the same UID to another mail
  // once the validity changes; without it the entry could be taken for the wrong mail.
  if (!detail.uidValidity || *detail.uidValidity <= 0 || !detail.date) {
    throw FormatError(QStringLiteral("邮件身份或时间无效。"));
  }
  const QString key = mailItemKey(detail.folder, *detail.uidValidity, detail.uid);
  // A mail already settled is answered from the store without a request. A held refusal throws the
  // code the service would give, so callers meet one kind of error for both.
  if (const std::optional<Json> held = store.currentObservation(key)) {
    if (entryStatus(*held) == u"invalid_input") throw MailSourceException(QStringLiteral("invalid_request"));
    co_return *held;
  }

  const Json headers = mailSourceHeaders(row, detail);
  const QList<QUrl> links = extractSourceLinks(detail);
  Json entry;
  // This test runs before the first request for the mail, so when it matches not even the headers
  // are sent.
  if (containsSecretLikeText(materialBeforeUpload(detail, links))) {
    entry = blockedEntry(epoch);
  } else {
    QCoro::Task<Json> preflighting = callMailSource(store.client(), account, QStringLiteral("preflight"),
                                                    Json{{"epoch", epoch}, {"headers", headers}}, isCurrent);
    const Json preflight = co_await std::move(preflighting);
    if (entryStatus(preflight) == u"blocked_secret") {
      entry = blockedEntry(epoch);
    } else {
      QList<RadarAttachment> chosen;
      // Takes the first three attachments that are not images; skipped images do not use up a
      // place. From a picture, a PDF, a picture and three documents, the PDF and the first two
      // documents are chosen.
      for (const MailAttachmentInfo& attachment : detail.attachments) {
        if (chosen.size() == kAttachmentTextsSent) break;
        if (attachment.mimeType.trimmed().toLower().startsWith(u"image/")) continue;
        chosen.append({attachment.name, attachment.size, attachment.partId});
      }
      QList<AttachmentTextResult> texts;
      if (!chosen.isEmpty()) {
        // Shared with the download callback, which is moved into the request and needs the reader
        // for as long as the extraction runs.
        auto reader = std::make_shared<MailMessageReader>(mail);
        const qint64 uidValidity = *detail.uidValidity;
        const qint64 uid = detail.uid;
        const MailFolder folder = detail.folder;
        AttachmentReadRequest request;
        request.isCurrent = [isCurrent] { return isCurrentNow(isCurrent); };
        request.fetchPart = [reader, credentials, uidValidity, folder, uid](QString partId) {
          return reader->downloadPartBytes(credentials, uidValidity, folder, std::move(partId), uid);
        };
        request.expiredError = [] { return std::make_exception_ptr(AssistantRequestStaleException()); };
        QCoro::Task<QList<AttachmentTextResult>> extracting = extractAttachmentTexts(chosen, std::move(request));
        texts = co_await std::move(extracting);
      }
      // One attachment with a secret blocks the whole mail, body included. The texts are tested as
      // extracted, before observationBody shortens them.
      bool secretAttachment = false;
      for (const AttachmentTextResult& result : texts) secretAttachment = secretAttachment || containsSecretLikeText(result.text);
      if (secretAttachment) {
        entry = blockedEntry(epoch);
      } else {
        const auto ticket = preflight.find("ticket");
        const Json body = observationBody(epoch, headers, detail, links, ticket == preflight.end() ? Json(nullptr) : *ticket, texts);
        QCoro::Task<Json> uploading = callMailSource(store.client(), account, QStringLiteral("observations"), body, isCurrent);
        Json answer = co_await std::move(uploading);
        // The entry is stamped with the epoch this observation began with, whatever the answer
        // contains, just as blocked entries are.
        answer["epoch"] = epoch;
        entry = std::move(answer);
      }
    }
  }
  // Reached by blocked and uploaded mails alike. If a call above throws, nothing is stored for the
  // mail, so a later pass can take it up again.
  store.insertObservation(key, entry);
  QCoro::Task<void> saving = store.saveObservations(account, isCurrent);
  co_await std::move(saving);
  co_return Json(entry);
}

// Returns how many mails were attempted, refused ones included. If the request stops being current
// between two mails, the count so far is returned and no error is thrown.
QCoro::Task<int> observeInboxForRadar(MailSourceStore& store, AssistantValidityCheck isCurrent,
                                      MailCredentials credentials, ImapMailService& mail, QString account) {
  // The held entries must be there before the first row is judged, or mails already settled would
  // be fetched and sent again.
  QCoro::Task<void> loading = store.ensureObservationsLoaded(account);
  co_await std::move(loading);
  QCoro::Task<Json> refreshing = store.refreshMailSourcePolicy(account, isCurrent);
  co_await std::move(refreshing);
  const qint64 epoch = store.currentMailSourceEpoch();
  const Instant cutoff = store.clock().now() - std::chrono::days(sourceDaysOf(store.policy()));
  store.setLastPassReason({});

  MailMessageReader reader(mail);
  int observed = 0;
  // The validity seen on page 1 is passed along for the later pages, so that the whole walk refers
  // to the same state of the mailbox.
  std::optional<qint64> firstValidity;
  for (qint64 page = 1; page <= kMailSourcePageLimit && isCurrentNow(isCurrent); ++page) {
    QCoro::Task<MailPage> listing = MailboxQueries::of(mail).loadFolderPage(
        credentials, page == 1 ? std::nullopt : firstValidity, MailFolder::inbox, page, kMailSourcePageSize);
    const MailPage rows = co_await std::move(listing);
    if (page == 1) firstValidity = rows.uidValidity;
    bool anyRecent = false;
    for (const MailMessageSummary& row : rows.summaries) {
      if (!isCurrentNow(isCurrent)) co_return observed;
      if (row.date && *row.date < cutoff) continue;
      // Set before the date test below: a mail without a date cannot be observed, but it does not
      // make the page look old either, so the walk goes on.
      anyRecent = true;
      if (!row.date) continue;
      const QString key = mailItemKey(MailFolder::inbox, row.uidValidity.value_or(0), row.uid);
      const HeldEntry held = heldEntryFor(store, key, store.clock().now());
      if (held == HeldEntry::skip) continue;
      // Unlike a settled mail, one that is backed off leaves its reason behind, so a pass that
      // tries nothing new still reports the refusal.
      if (held == HeldEntry::backedOff) {
        store.setLastPassReason(QStringLiteral("invalid_request"));
        continue;
      }
      // An expired or outdated refusal has to go first, because observeMessage throws
      // invalid_request again for a held one without asking the service.
      store.removeObservation(key);
      QCoro::Task<MailMessageDetail> fetching =
          reader.fetchMessageDetail(credentials, row.uidValidity, MailFolder::inbox, row.uid, false);
      const MailMessageDetail detail = co_await std::move(fetching);
      bool refused = false;
      try {
        QCoro::Task<Json> observing = observeMessage(store, account, credentials, row, detail, mail, isCurrent);
        co_await std::move(observing);
      } catch (const MailSourceException& error) {
        // Only this code concerns the single mail; other codes would meet the next mail too and
        // end the pass. The flag carries the case out of the handler, where co_await is not
        // allowed.
        if (error.code() != u"invalid_request") throw;
        refused = true;
      }
      if (refused) {
        store.setLastPassReason(QStringLiteral("invalid_request"));
        const Instant retryAfter = store.clock().now() + kInvalidInputBackOff;
        // These are the fields heldEntryFor tests: without the revision, the policy version or the
        // retry time the mail would be tried again on the next pass.
        store.insertObservation(key, Json{{"epoch", epoch},
                                          {"status", "invalid_input"},
                                          {"ingest_revision", 2},
                                          {"policy_version", store.policyVersion()},
                                          {"retry_after", utf8Of(formatIsoInstantMilliseconds(retryAfter))}});
        QCoro::Task<void> saving = store.saveObservations(account, isCurrent);
        co_await std::move(saving);
      }
      // Refused mails count towards the pass limit as well, since they cost a fetch and possibly
      // requests; rows skipped above do not.
      ++observed;
      if (observed == kMailSourcePassLimit) co_return observed;
    }
    // Ends at the first page without a recent mail, at an empty page, or once the pages read cover
    // the total. If a page held 20 rows and the total were 45, page 3 would be the last, as 60 is
    // at least 45.
    if (!anyRecent || rows.summaries.isEmpty() || page * kMailSourcePageSize >= rows.totalCount) break;
  }
  co_return observed;
}

}  // namespace zota
