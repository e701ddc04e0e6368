#include "app/assistant/agent/mail/assistant_mail_tools.h"

#include "app/assistant/agent/content_text/content_text.h"
#include "app/base/bounded_text.h"
#include "app/base/enum_text.h"
#include "app/base/json_writers.h"
#include "app/base/secure_random.h"
#include "app/mail/listing/mailbox_queries.h"

#include <QMessageAuthenticationCode>
#include <QSet>

#include <algorithm>

namespace zota {

namespace {

constexpr std::chrono::microseconds kSearchLifetime{1'200'000'000};
constexpr std::chrono::seconds kAttachmentTextLifetime{120};
constexpr std::size_t kStoredSearches = 64;
constexpr std::size_t kCachedAttachmentTexts = 4;
constexpr std::chrono::microseconds kDay{86'400'000'000};

[[noreturn]] void refuse(const char16_t* text) { throw AssistantMailToolException(QString::fromUtf16(text)); }

// Made once per process and never stored: the fingerprint tells a changed account, nothing more.
const QByteArray& fingerprintKey() {
  static const QByteArray key = secureRandomBytes(32);
  return key;
}

QString completenessOf(const QList<AssistantMailMessage>& messages, bool scanComplete) {
  const bool partial = std::any_of(messages.begin(), messages.end(), [](const AssistantMailMessage& message) {
    return message.contentState == QLatin1String("truncated") || message.contentState == QLatin1String("unavailable") ||
           message.contentState == QLatin1String("parse_failed");
  });
  if (!scanComplete || partial) return QStringLiteral("truncated");
  return messages.isEmpty() ? QStringLiteral("empty") : QStringLiteral("complete");
}

}  // namespace

AssistantMailTools::AssistantMailTools(std::unique_ptr<ImapMailService> service, CredentialsAccessor credentials,
                                       Options options)
    : service_(std::move(service)),
      reader_(std::make_unique<MailMessageReader>(*service_)),
      credentials_(std::move(credentials)),
      clock_(options.clock ? *options.clock : systemClock()),
      cursorBytes_(options.cursorBytes ? std::move(options.cursorBytes) : [] { return secureRandomBytes(24); }),
      ownDocumentTexts_(options.documentTexts || options.extractText ? nullptr
                                                                     : std::make_unique<AssistantDocumentTextCache>()),
      extractText_(std::move(options.extractText)),
      attachmentByteLimit_(options.attachmentByteLimit) {
  Q_ASSERT(service_ && credentials_);
  if (!extractText_) {
    AssistantDocumentTextCache* texts = options.documentTexts ? options.documentTexts : ownDocumentTexts_.get();
    extractText_ = [texts](QString name, QByteArray bytes) { return texts->cachedDocumentText(std::move(name), std::move(bytes)); };
  }
}

AssistantMailTools::~AssistantMailTools() { dispose(); }

void AssistantMailTools::dispose() {
  if (disposed_) return;
  disposed_ = true;
  alive_.reset();
  // The service outlives the tools until its queued work and the disconnect are done.
  [](std::unique_ptr<ImapMailService> service, std::unique_ptr<MailMessageReader> reader) -> QCoro::Task<void> {
    try {
      QCoro::Task<void> closing = service->disconnect();
      co_await std::move(closing);
    } catch (...) {
      // Nothing is left open either way.
    }
    reader.reset();
  }(std::move(service_), std::move(reader_));
}

void AssistantMailTools::checkOpen() const {
  if (disposed_) throw StateError(QStringLiteral("The assistant's mail tools are closed"));
}

QStringList AssistantMailTools::searchCursors() const {
  QStringList cursors;
  for (const auto& [cursor, state] : searches_) cursors << cursor;
  return cursors;
}

QString AssistantMailTools::accountFingerprint(const MailCredentials& credentials) const {
  const QByteArray text = (credentials.address + u':' + credentials.password).toUtf8();
  return QString::fromLatin1(
      QMessageAuthenticationCode::hash(text, fingerprintKey(), QCryptographicHash::Sha256).toHex());
}

QCoro::Task<MailCredentials> AssistantMailTools::ensureMailSession() {
  checkOpen();
  const std::weak_ptr<bool> alive = alive_;
  QCoro::Task<std::optional<MailCredentials>> asking = credentials_();
  const std::optional<MailCredentials> credentials = co_await std::move(asking);
  if (alive.expired()) throw StateError(QStringLiteral("The assistant's mail tools are closed"));
  if (!credentials) refuse(u"请先登录后再读取邮箱。");
  const QString fingerprint = accountFingerprint(*credentials);
  if (fingerprint_ != fingerprint) {
    searches_.clear();
    attachmentTexts_.clear();
    fingerprint_ = fingerprint;
  }
  co_return *credentials;
}

QCoro::Task<QList<MailMessageDetail>> AssistantMailTools::fetchMessageDetails(MailCredentials credentials,
                                                                              QList<MailMessageKey> keys,
                                                                              MailCacheWriting writing) {
  checkOpen();
  QCoro::Task<QList<MailMessageDetail>> fetching =
      reader_->fetchMessageDetails(std::move(credentials), std::move(keys), writing);
  QList<MailMessageDetail> details = co_await std::move(fetching);
  co_return details;
}

QString AssistantMailTools::newCursor() {
  return QString::fromLatin1(cursorBytes_().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

void AssistantMailTools::storeSearch(const QString& cursor, const MailSearchState& state) {
  if (searches_.size() >= kStoredSearches) searches_.erase(searches_.begin());
  searches_.emplace_back(cursor, state);
}

QCoro::Task<AssistantToolResult> AssistantMailTools::findMailMessages(MailSearchArgs args, int protocolVersion) {
  validateMailSearchArgs(args);
  QCoro::Task<MailCredentials> session = ensureMailSession();
  const MailCredentials credentials = co_await std::move(session);
  const std::weak_ptr<bool> alive = alive_;
  const Instant now = clock_.now();
  const QString fingerprint = mailSearchFingerprint(args);
  std::erase_if(searches_, [&](const auto& entry) { return entry.second.createdAt < now - kSearchLifetime; });

  MailSearchState state;
  if (!args.cursor.isEmpty()) {
    const auto found = std::find_if(searches_.begin(), searches_.end(),
                                    [&](const auto& entry) { return entry.first == args.cursor; });
    if (found == searches_.end() || found->second.fingerprint != fingerprint)
      refuse(u"邮件搜索已过期或条件已变化，请重新搜索。");
    state = found->second;
  } else {
    state.fingerprint = fingerprint;
    state.createdAt = now;
  }
  const Instant cutoff = args.lookbackDays == 0 ? Instant{} : Instant(state.createdAt - args.lookbackDays * kDay);
  const QString query = args.query.trimmed();
  const auto beforeCutoff = [&](const MailMessageSummary& summary) { return summary.date && *summary.date < cutoff; };

  qint64 scanned = 0;
  qint64 bodyReads = 0;
  QList<MailMessageSummary> matches;
  const auto callLimitReached = [&] {
    return scanned >= kMailSearchScanLimit || bodyReads >= kMailSearchBodyReads || matches.size() >= args.limit;
  };
  try {
    while (state.folderIndex < args.folders.size() && !callLimitReached()) {
      const MailFolder folder = args.folders.at(state.folderIndex);
      QCoro::Task<MailPage> loading = listFolderMessages(*service_, credentials, folder, state.page, kMailSearchPageSize,
                                                         state.expectedUidValidity, MailCacheWriting::skip);
      const MailPage page = co_await std::move(loading);
      if (alive.expired()) throw StateError(QStringLiteral("The assistant's mail tools are closed"));
      if (state.totalCount && *state.totalCount != page.totalCount)
        refuse(u"邮箱列表在搜索期间发生变化，请重新搜索以避免遗漏。");
      state.expectedUidValidity = page.uidValidity;
      state.totalCount = page.totalCount;
      const auto nextFolder = [&] {
        ++state.folderIndex;
        state.page = 1;
        state.indexInPage = 0;
        state.expectedUidValidity.reset();
        state.totalCount.reset();
      };
      if (page.summaries.isEmpty() || std::all_of(page.summaries.begin(), page.summaries.end(), beforeCutoff)) {
        nextFolder();
        continue;
      }
      while (state.indexInPage < page.summaries.size() && !callLimitReached()) {
        const MailMessageSummary& summary = page.summaries.at(state.indexInPage);
        ++state.indexInPage;
        ++scanned;
        ++state.scannedCount;
        if (beforeCutoff(summary) || !matchesMailSearchFilters(summary, args)) continue;
        if (summary.uid < 1 || !summary.uidValidity || *summary.uidValidity < 1) continue;
        bool matched = mailQueryMatches(summary.sender + u' ' + summary.subject + u' ' + summary.preview, query);
        if (!query.isEmpty() && args.searchScope != QLatin1String("metadata") &&
            (args.searchScope == QLatin1String("body") || !matched)) {
          QCoro::Task<QList<MailMessageDetail>> reading =
              fetchMessageDetails(credentials, {MailMessageKey{folder, summary.uid, *summary.uidValidity}},
                                  MailCacheWriting::skip);
          const QList<MailMessageDetail> details = co_await std::move(reading);
          if (alive.expired()) throw StateError(QStringLiteral("The assistant's mail tools are closed"));
          ++bodyReads;
          matched = !details.isEmpty() && mailQueryMatches(details.first().body, query);
        }
        if (!matched) continue;
        matches.push_back(summary);
        ++state.matchedCount;
      }
      if (state.indexInPage < page.summaries.size()) break;
      if (state.page * kMailSearchPageSize >= page.totalCount) {
        nextFolder();
      } else {
        ++state.page;
        state.indexInPage = 0;
      }
    }
  } catch (const MailException& error) {
    throw AssistantMailToolException(error.text());
  }

  AssistantToolResult result;
  result.scanComplete = state.folderIndex >= args.folders.size();
  if (!result.scanComplete) {
    result.nextCursor = newCursor();
    storeSearch(result.nextCursor, state);
  }
  if (args.includeBody) {
    QCoro::Task<QList<AssistantMailMessage>> reading = readSearchBodies(credentials, matches);
    result.messages = co_await std::move(reading);
  } else {
    for (const MailMessageSummary& summary : matches) result.messages.push_back(metadataOnlyMailMessage(summary));
  }
  result.kind = QStringLiteral("mail_search");
  result.resultKey = mailResultKey(QStringLiteral("search"), Json::array({jsonOf(fingerprint), jsonOf(args.cursor)}));
  result.observedAt = state.createdAt;
  result.completeness = completenessOf(result.messages, result.scanComplete);
  result.scannedCount = state.scannedCount;
  result.matchedCount = state.matchedCount;
  result.mailToolVersion = protocolVersion;
  co_return result;
}

QCoro::Task<QList<AssistantMailMessage>> AssistantMailTools::readSearchBodies(MailCredentials credentials,
                                                                              QList<MailMessageSummary> summaries) {
  QList<AssistantMailMessage> messages;
  if (summaries.isEmpty()) co_return messages;
  QList<MailMessageKey> keys;
  for (const MailMessageSummary& summary : summaries)
    keys.push_back(MailMessageKey{summary.folder, summary.uid, summary.uidValidity.value_or(0)});
  try {
    QCoro::Task<QList<MailMessageDetail>> reading = fetchMessageDetails(std::move(credentials), keys);
    const QList<MailMessageDetail> details = co_await std::move(reading);
    const qint64 budget = kMailBodiesBudget / details.size();
    for (const MailMessageDetail& detail : details) messages.push_back(buildAssistantMailMessage(detail, budget));
  } catch (const MailException&) {
    messages.clear();
    for (const MailMessageSummary& summary : summaries)
      messages.push_back(metadataOnlyMailMessage(summary, QStringLiteral("unavailable")));
  }
  co_return messages;
}

QCoro::Task<AssistantToolResult> AssistantMailTools::readMailMessages(QList<MailMessageKey> keys, qint64 bodyOffset,
                                                                      int protocolVersion) {
  if (bodyOffset < 0 || keys.isEmpty() || keys.size() > kMailReadBatch)
    refuse(u"Kiwo单批可读取一至八封邮件；更多邮件请分批读取。");
  QStringList texts;
  for (const MailMessageKey& key : keys) {
    if (key.uid < 1 || key.uidValidity < 1) refuse(u"Kiwo邮件引用无效，请重新搜索邮件。");
    texts << mailKeyText(key);
  }
  if (QSet<QString>(texts.begin(), texts.end()).size() != texts.size()) refuse(u"Kiwo邮件引用无效，请重新搜索邮件。");
  texts.sort();

  AssistantToolResult result;
  result.kind = QStringLiteral("mail_messages");
  result.resultKey = mailResultKey(QStringLiteral("messages"), Json::array({jsonOf(texts), bodyOffset}));
  result.mailToolVersion = protocolVersion;
  result.scanComplete = true;
  QCoro::Task<MailCredentials> session = ensureMailSession();
  const MailCredentials credentials = co_await std::move(session);
  try {
    QCoro::Task<QList<MailMessageDetail>> reading = fetchMessageDetails(credentials, keys);
    const QList<MailMessageDetail> details = co_await std::move(reading);
    const qint64 budget = kMailBodiesBudget / keys.size();
    for (const MailMessageDetail& detail : details)
      result.messages.push_back(buildAssistantMailMessage(detail, budget, bodyOffset));
    result.completeness = completenessOf(result.messages, true);
    if (result.completeness == QLatin1String("empty")) result.completeness = QStringLiteral("complete");
  } catch (const MailException&) {
    result.messages.clear();
    result.completeness = QStringLiteral("unavailable");
  }
  result.observedAt = clock_.now();
  co_return result;
}

QCoro::Task<AssistantToolResult> AssistantMailTools::readMailAttachmentText(MailMessageKey key, QString partId,
                                                                            qint64 offset) {
  QCoro::Task<MailCredentials> session = ensureMailSession();
  const MailCredentials credentials = co_await std::move(session);
  const std::weak_ptr<bool> alive = alive_;
  const std::optional<QString> fingerprint = fingerprint_;
  QCoro::Task<MailMessageDetail> loading =
      reader_->fetchMessageDetail(credentials, key.uidValidity, key.folder, key.uid, false);
  const MailMessageDetail detail = co_await std::move(loading);
  if (alive.expired()) throw StateError(QStringLiteral("The assistant's mail tools are closed"));

  const MailAttachmentInfo* attachment = nullptr;
  int carrying = 0;
  for (const MailAttachmentInfo& candidate : detail.attachments) {
    if (candidate.partId && *candidate.partId == partId) {
      attachment = &candidate;
      ++carrying;
    }
  }
  if (carrying != 1) refuse(u"邮件附件引用已失效。");
  if (attachment->size > attachmentByteLimit_) refuse(u"附件超过本机解析内存预算。");

  const QString cacheKey = mailKeyText(key) + u':' + partId + u':' + QString::number(attachment->size);
  const Instant now = clock_.now();
  QString text;
  const auto cached = std::find_if(attachmentTexts_.begin(), attachmentTexts_.end(),
                                   [&](const CachedText& entry) { return entry.key == cacheKey; });
  if (cached != attachmentTexts_.end() && now - cached->fetchedAt < kAttachmentTextLifetime) {
    text = cached->text;
  } else {
    const QString name = attachment->name;
    QByteArray bytes;
    try {
      QCoro::Task<QByteArray> downloading =
          reader_->downloadPartBytes(credentials, key.uidValidity, key.folder, partId, key.uid, attachmentByteLimit_);
      bytes = co_await std::move(downloading);
    } catch (const MailPartTooLargeException&) {
      refuse(u"附件超过本机解析内存预算。");
    }
    if (alive.expired()) throw StateError(QStringLiteral("The assistant's mail tools are closed"));
    if (fingerprint_ != fingerprint) refuse(u"邮箱会话已变化。");
    QCoro::Task<QString> extracting = extractText_(name, std::move(bytes));
    text = co_await std::move(extracting);
    if (alive.expired()) throw StateError(QStringLiteral("The assistant's mail tools are closed"));
    if (fingerprint_ != fingerprint) refuse(u"邮箱会话已变化。");
    std::erase_if(attachmentTexts_, [&](const CachedText& entry) { return entry.key == cacheKey; });
    if (attachmentTexts_.size() >= kCachedAttachmentTexts) attachmentTexts_.erase(attachmentTexts_.begin());
    attachmentTexts_.push_back(CachedText{cacheKey, clock_.now(), text});
  }

  AssistantToolResult result;
  result.kind = QStringLiteral("mail_attachment");
  result.resultKey = mailResultKey(
      QStringLiteral("attachment"),
      Json::array({jsonOf(enumValueName(key.folder)), key.uidValidity, key.uid, jsonOf(partId), offset}));
  result.observedAt = clock_.now();
  result.content = textChunk(text, offset);
  result.attachmentPartId = partId;
  result.attachmentName = truncateText(attachment->name, 255);
  result.completeness = result.content->state == QLatin1String("truncated") ? QStringLiteral("truncated")
                                                                             : QStringLiteral("complete");
  result.messages = {buildAssistantMailMessage(detail, kMailAttachmentBodyBudget, 0)};
  result.mailToolVersion = 2;
  result.scanComplete = true;
  co_return result;
}

}  // namespace zota
