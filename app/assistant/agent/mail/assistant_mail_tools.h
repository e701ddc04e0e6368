// AssistantMailTools: the assistant's reads of the school mailbox during an agent turn — resumable searches
// with cursors, bodies of up to eight mails in windows, and the text of one attachment.
//
// It owns a mail service of its own (its own connection and serial queue beside the mail screens'; the mail
// cache is shared) and only reads: every fetch is BODY.PEEK, nothing is marked seen, moved or changed. Its
// state is the resumable searches (64 at most, 20 minutes each), the attachment texts (4 at most, 120 s
// each, so a second read within that time downloads nothing; the text itself is extracted through the
// assistant's shared document text cache) and the account fingerprint: an HMAC of the mail address and password under a key made once per
// process and never stored, so it only tells whether the account changed; a change clears both caches at
// the next call.
//
// The root state makes it with the assistant controller and calls dispose() when the controller goes; the
// destructor disposes too. Disposing disconnects the service behind the work already queued; a call still
// running then fails with a closed-service error. Calls of one agent round may run at the same time; they
// share the caches. UI thread only.
#pragma once

#include "app/assistant/agent/content_text/document_text_cache.h"
#include "app/assistant/agent/mail/mail_tool_values.h"
#include "app/base/clock.h"
#include "app/mail/access/mail_credentials.h"
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/reading/mail_message_reader.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zota {

// One resumable search: where its scan stands and what it found so far. Copied, never shared.
struct MailSearchState {
  QString fingerprint;
  Instant createdAt{};
  qsizetype folderIndex = 0;
  qint64 page = 1;
  qint64 indexInPage = 0;
  std::optional<qint64> expectedUidValidity;
  std::optional<qint64> totalCount;
  qint64 scannedCount = 0;
  qint64 matchedCount = 0;
};

// An attachment's text from its name and bytes; what the extraction raises passes to the caller.
using AttachmentTextExtractor = std::function<QCoro::Task<QString>(QString name, QByteArray bytes)>;

struct AssistantMailToolsOptions {
  const Clock* clock = nullptr;  // null: the system clock
  // Where a search's cursor comes from: 24 bytes; null: the secure random source.
  std::function<QByteArray()> cursorBytes;
  // Reads an attachment's text off the UI thread; null: the shared document text cache below.
  AttachmentTextExtractor extractText;
  // The assistant's document text cache (its local tools' one), outliving the tools; null: one of their own.
  AssistantDocumentTextCache* documentTexts = nullptr;
  // The most bytes an attachment may have, declared or downloaded.
  qint64 attachmentByteLimit = 67'108'864;
};

class AssistantMailTools {
 public:
  using CredentialsAccessor = std::function<QCoro::Task<std::optional<MailCredentials>>()>;
  using Options = AssistantMailToolsOptions;

  AssistantMailTools(std::unique_ptr<ImapMailService> service, CredentialsAccessor credentials, Options options = {});
  ~AssistantMailTools();
  AssistantMailTools(const AssistantMailTools&) = delete;
  AssistantMailTools& operator=(const AssistantMailTools&) = delete;

  // "find_mail_messages": the next matches of the search, newest first per folder.
  QCoro::Task<AssistantToolResult> findMailMessages(MailSearchArgs args, int protocolVersion);
  // "read_mail_messages": one window of each mail's body, all from the same offset.
  QCoro::Task<AssistantToolResult> readMailMessages(QList<MailMessageKey> keys, qint64 bodyOffset = 0,
                                                    int protocolVersion = 2);
  // "read_mail_attachment_text": a window of the text of the mail's one attachment with this part id.
  QCoro::Task<AssistantToolResult> readMailAttachmentText(MailMessageKey key, QString partId, qint64 offset);
  // The signed-in account's mail credentials, or "请先登录后再读取邮箱。".
  QCoro::Task<MailCredentials> ensureMailSession();
  // In key order, on the own service's queue, never marking anything seen; a search's body scan does not
  // write what it read to the mail cache.
  QCoro::Task<QList<MailMessageDetail>> fetchMessageDetails(MailCredentials credentials, QList<MailMessageKey> keys,
                                                            MailCacheWriting writing = MailCacheWriting::store);

  // Disconnects the own service behind its queued work; later calls fail. Repeated calls do nothing.
  void dispose();
  bool isDisposed() const { return disposed_; }

  // The stored searches' cursors, oldest first, and how many attachment texts are cached.
  QStringList searchCursors() const;
  qsizetype cachedAttachmentTextCount() const { return qsizetype(attachmentTexts_.size()); }
  ImapMailService* service() const { return service_.get(); }

 private:
  struct CachedText {
    QString key;
    Instant fetchedAt{};
    QString text;
  };
  QString accountFingerprint(const MailCredentials& credentials) const;
  QString newCursor();
  void storeSearch(const QString& cursor, const MailSearchState& state);
  QCoro::Task<QList<AssistantMailMessage>> readSearchBodies(MailCredentials credentials,
                                                            QList<MailMessageSummary> summaries);
  void checkOpen() const;

  std::unique_ptr<ImapMailService> service_;
  std::unique_ptr<MailMessageReader> reader_;
  CredentialsAccessor credentials_;
  const Clock& clock_;
  std::function<QByteArray()> cursorBytes_;
  std::unique_ptr<AssistantDocumentTextCache> ownDocumentTexts_;
  AttachmentTextExtractor extractText_;
  qint64 attachmentByteLimit_;
  std::vector<std::pair<QString, MailSearchState>> searches_;
  std::vector<CachedText> attachmentTexts_;
  std::optional<QString> fingerprint_;
  bool disposed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zota
