// Opening messages on the school mail server: one detail for the reader, many for the assistant's tools,
// cached details after a check that the message still exists, the inline images of a reader document and
// attachment downloads.
//
// A MailMessageReader is a thin companion of one ImapMailService: every operation is a job on the
// service's lanes (the inline-image load on the background lane, all else on the normal lane), works on the
// service's one connection and memos, and fails with a MailException through the service's toMailException
// (the inline-image load passes its failures on as they are; its callers drop them). Body parts are always
// fetched with BODY.PEEK; \Seen is stored only when a message is opened with markSeen. Readers hold no state
// of their own, so any number may serve one service; the service must outlive them.
#pragma once

#include "app/base/clock.h"
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/engine/mail_records.h"
#include "app/mail/reading/fetched_message.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zota {

// Byte budgets over the body-structure sizes of the parts.
inline constexpr qint64 openTextBudget = 8 * 1024 * 1024;     // all or an error
inline constexpr qint64 previewTextBudget = 256 * 1024;       // partial allowed
inline constexpr qint64 inlineImageBudget = 2 * 1024 * 1024;  // partial allowed

struct BudgetSelection {
  QList<const MimeBodyNode*> taken;
  bool allTaken = true;
};
// Walks the nodes in order: a node without a size (or, with requireContentId, without a content id) is passed
// over; one that fits what is left is taken and its size subtracted; a larger one is passed over, so a later,
// smaller one can still be taken.
BudgetSelection selectWithinBudget(const QList<const MimeBodyNode*>& nodes, qint64 budget, bool requireContentId = false);

// An attachment download stopped at the caller's byte limit.
class MailPartTooLargeException : public MailException {
 public:
  MailPartTooLargeException() : MailException(QStringLiteral("附件超过本机解析内存预算。")) {}
};

class MailMessageReader {
 public:
  explicit MailMessageReader(ImapMailService& service, Sleeper& sleeper = systemSleeper());

  // The uidValidity the caller read the message with is required: none fails the identity check.
  QCoro::Task<MailMessageDetail> fetchMessageDetail(MailCredentials credentials, std::optional<qint64> uidValidity,
                                                    MailFolder folder, qint64 uid, bool markSeen = true);
  // In the order of the keys; never marks anything seen. An empty list answers at once, without a job.
  QCoro::Task<QList<MailMessageDetail>> fetchMessageDetails(MailCredentials credentials, QList<MailMessageKey> keys,
                                                            MailCacheWriting writing = MailCacheWriting::store);
  // Straight from the cache: no server, no queue.
  QCoro::Task<std::optional<MailMessageDetail>> readCachedDetail(MailCredentials credentials, MailMessageKey key);
  // The attachment's bytes, decoded off the UI thread. partId is a body-structure fetch id, or for a message
  // without structure attachments the part's position in the flat part list.
  // With a byte limit the part arrives in slices and the download stops with MailPartTooLargeException once
  // it is known to decode to more than the limit, whatever size its structure declared.
  QCoro::Task<QByteArray> downloadPartBytes(MailCredentials credentials, std::optional<qint64> uidValidity,
                                            MailFolder folder, QString partId, qint64 uid,
                                            std::optional<qint64> byteLimit = std::nullopt);
  // The detail with its cid: images (up to 2 MiB of them) inlined as data: URLs, written to the cache.
  QCoro::Task<MailMessageDetail> loadInlineImages(MailCredentials credentials, MailMessageDetail detail);

  // Runs the action; after a retryable MailException disconnects, waits 350 ms and runs it once more, whose
  // outcome stands. Any other failure passes at once.
  template <typename T>
  QCoro::Task<T> retryOnceOnReconnect(std::function<QCoro::Task<T>()> action);

  // Steps, for use inside a queued operation of the service (the list preview uses them too).
  static QCoro::Task<std::shared_ptr<FetchedMessage>> fetchMessageHeaders(ImapMailService& service, ImapClient& client,
                                                                         MailFolder folder,
                                                                         std::optional<quint32> uidValidity, quint32 uid);
  // The items of a list row: UID, flags, size, envelope and the fixed header fields (BODY.PEEK).
  static ImapFetchItems headerFetchItems();
  // A message of a headerFetchItems answer in the reader's form (no memo involved).
  static std::shared_ptr<FetchedMessage> messageFromHeaderFetch(const ImapFetchedMessage& fetched);
  static QCoro::Task<void> ensureBodyStructure(ImapMailService& service, ImapClient& client, MailFolder folder,
                                               std::optional<quint32> uidValidity,
                                               std::shared_ptr<FetchedMessage> message, quint32 uid);
  static QCoro::Task<void> loadDetailContent(ImapMailService& service, ImapClient& client, MailFolder folder,
                                             std::optional<quint32> uidValidity, bool markSeen,
                                             std::shared_ptr<FetchedMessage> message, quint32 uid);
  static QCoro::Task<bool> loadTextParts(ImapMailService& service, ImapClient& client,
                                         std::shared_ptr<FetchedMessage> message, MailFolder folder,
                                         std::optional<quint32> uidValidity, qint64 budget, bool strict = false);
  static QCoro::Task<void> fetchBodyParts(ImapClient& client, std::shared_ptr<FetchedMessage> message,
                                          QList<MimeBodyNode> nodes);
  static QCoro::Task<std::optional<MailMessageDetail>> cachedDetailIfPresent(
      ImapMailService& service, ImapClient& client, MailCredentials credentials, MailFolder folder,
      std::optional<quint32> uidValidity, quint32 uid, bool markSeen);

 private:
  ImapMailService& service_;
  Sleeper& sleeper_;
};

// The body structure of the typed fetch in the reader's form (parameters merged and decoded).
MimeBodyNode mimeBodyNodeFrom(const ImapBodyNode& node);
// Fills the part's missing Content-Type, Content-Disposition and Content-Transfer-Encoding from the node.
void copyContentHeaders(MimePart& part, const MimeBodyNode& node);

template <typename T>
QCoro::Task<T> MailMessageReader::retryOnceOnReconnect(std::function<QCoro::Task<T>()> action) {
  std::exception_ptr failure;
  std::optional<T> result;
  try {
    QCoro::Task<T> first = action();
    T value = co_await std::move(first);
    result.emplace(std::move(value));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return std::move(*result);
  bool retry = false;
  try {
    std::rethrow_exception(failure);
  } catch (const MailException& exception) {
    retry = exception.isRetryable();
  } catch (...) {
  }
  if (!retry) std::rethrow_exception(failure);
  QCoro::Task<void> disconnecting = service_.disconnect();
  co_await std::move(disconnecting);
  QCoro::Task<void> pausing = sleeper_.sleepFor(std::chrono::milliseconds(350));
  co_await std::move(pausing);
  QCoro::Task<T> second = action();
  T value = co_await std::move(second);
  co_return value;
}

}  // namespace zota
