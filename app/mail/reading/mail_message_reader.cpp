/*
 * Opens mail messages over IMAP and turns them into MailMessageDetail objects, downloads single
 * attachments and loads inline images. The public methods wrap a coroutine in an operation for the
 * service's runSerialized. Such a coroutine connects, selects the folder, and then uses UIDs valid
 * in that selected folder. One shared FetchedMessage is filled in stages: headers, body structure,
 * then parts. The service's memo keeps it between calls, while two key sets record whether its
 * text is complete and its inline images are pending. Opening tries the disk cache first, after
 * asking the server whether the message still exists.
 */
#include "app/mail/reading/mail_message_reader.h"

#include "app/base/worker.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/reading/mail_message_conversion.h"

#include <QCoroFuture>
#include <QtConcurrent>

#include <algorithm>
#include <limits>

namespace zota {

namespace {

const QString kMessageGone = QStringLiteral("未找到这封邮件，请先刷新后重试。");
const QString kNoStructure = QStringLiteral("无法读取邮件结构，请稍后重试。");
const QString kTooLarge = QStringLiteral("邮件正文超过安全读取上限。");
const QString kContentUnavailable = QStringLiteral("邮件内容暂时不可用。");
const QString kPartUnavailable = QStringLiteral("邮件正文片段暂时不可用。");
const QString kBadPartId = QStringLiteral("附件参数错误。");
const QString kNoAttachment = QStringLiteral("未找到该附件。");
const QString kMixedValidity = QStringLiteral("同一邮箱文件夹的身份版本不一致，请刷新后重试。");

// This list serves both to build the header request and to compute the key under which
// messageFromHeaderFetch looks up the answer. Sharing it keeps the two in step: a name added in
// just one place would make the lookup miss the returned headers.
const QList<QByteArray>& headerFieldNames() {
  static const QList<QByteArray> names = {"SUBJECT",    "FROM",        "TO",           "CC",
                                          "BCC",        "REPLY-TO",    "DATE",         "MESSAGE-ID",
                                          "IN-REPLY-TO", "REFERENCES", "LIST-ID",      "PRECEDENCE",
                                          "MIME-VERSION", "CONTENT-TYPE", "CONTENT-TRANSFER-ENCODING"};
  return names;
}

// The validity may be absent here, so a message from a folder without one can still be memoized.
// When it is present it is part of the key, so entries made under an earlier validity stop
// matching once the folder is renumbered.
MailMemoKey memoKey(MailFolder folder, std::optional<quint32> uidValidity, quint32 uid) {
  return MailMemoKey{folder, uidValidity, uid};
}

// The aggregate takes the UID before the validity, the reverse of the parameter order. Both fields
// are qint64, so swapping them would compile and silently address another cache entry.
MailMessageKey cacheKey(MailFolder folder, quint32 uidValidity, quint32 uid) {
  return MailMessageKey{folder, qint64(uid), qint64(uidValidity)};
}

// IMAP UIDs are non-zero 32-bit numbers, so 0, negative values and anything above 4294967295
// cannot name a message and are reported as gone. Without the range check the cast would wrap:
// 4294967297 would become 1 and open a different message.
quint32 uidOf(qint64 uid) {
  if (uid <= 0 || uid > std::numeric_limits<quint32>::max()) throw MailException(kMessageGone);
  return quint32(uid);
}

// A server may send FETCH data for other messages along with the requested one, so answers are
// matched by UID and not taken by position. The result points into the given list and is valid
// only as long as that list lives unchanged; null means the message was not in the answer.
const ImapFetchedMessage* withUid(const QList<ImapFetchedMessage>& messages, quint32 uid) {
  for (const ImapFetchedMessage& message : messages) {
    if (message.uid == uid) return &message;
  }
  return nullptr;
}

// Parameters are taken by value so that the pool thread holds its own references to the implicitly
// shared data, independent of the coroutine that started it.
QByteArray decodePartBytes(QByteArray content, QString encoding) { return decodeTransferEncoding(content, encoding); }

// Returns a pointer into root's tree, so root must outlive its use.
const MimeBodyNode* nodeWithFetchId(const MimeBodyNode& root, QStringView fetchId) {
  for (const MimeBodyNode* node : flattenBodyNodes(root)) {
    if (node->fetchId == fetchId) return node;
  }
  // In a message that is not multipart the root has no part number of its own, yet IMAP addresses
  // its body as part 1. Without this case a lookup of "1" would find nothing for a single-part
  // mail.
  if (fetchId == u"1" && root.fetchId.isEmpty() && root.children.isEmpty()) return &root;
  return nullptr;
}

// Connects nothing: selects the folder's mailbox, checks its identity against the expected one (required)
// and adopts the validity. Answers the current validity.
QCoro::Task<std::optional<quint32>> selectFolder(ImapMailService& service, ImapClient& client, MailFolder folder,
                                                 std::optional<quint32> expected) {
  const QByteArray path = service.mailboxPathFor(folder).toUtf8();
  QCoro::Task<ImapSelection> selecting = client.select(path);
  const ImapSelection selection = co_await std::move(selecting);
  // The check comes before the adoption, and its result is not used, so it can stop the work only
  // by throwing. In that case the service keeps the validity it had.
  ImapMailService::checkFolderIdentity(selection.uidValidity, expected, folder, true);
  QCoro::Task<void> adopting = service.adoptFolderValidity(folder, selection.uidValidity);
  co_await std::move(adopting);
  co_return selection.uidValidity;
}

// Expects the text parts to be loaded already, since nothing is fetched here. With writing set to
// anything but store, the detail is still built and the message still memoized, but no new detail
// goes to the disk cache.
QCoro::Task<MailMessageDetail> buildAndStore(ImapMailService& service, MailCredentials credentials,
                                             std::shared_ptr<FetchedMessage> message, MailFolder folder,
                                             std::optional<quint32> uidValidity, quint32 uid,
                                             MailCacheWriting writing = MailCacheWriting::store) {
  const MailMemoKey key = memoKey(folder, uidValidity, uid);
  service.rawMessageMemo().insert(key, message);
  const std::optional<qint64> validity = uidValidity ? std::optional<qint64>(*uidValidity) : std::nullopt;
  // Converting a long HTML mail takes a while: it runs on a pool thread, from a copy of the message that
  // nothing changes meanwhile.
  auto build = [copy = FetchedMessage(*message), folder, validity,
                inlineImagesLoaded = !service.pendingInlineImages().contains(key)] {
    return buildMailMessageDetail(copy, folder, validity, inlineImagesLoaded);
  };
  QFuture<WorkerOutcome<MailMessageDetail>> building = startOnWorker(std::move(build));
  WorkerOutcome<MailMessageDetail> built = co_await building;
  MailMessageDetail detail = takeOutcome(std::move(built));
  if (MailCacheStore* cache = service.cache(); cache && writing == MailCacheWriting::store) {
    QCoro::Task<void> storing = cache->storeCachedDetail(credentials.address, detail);
    co_await std::move(storing);
  }
  co_return detail;
}

// A cache hit ends the work after a flags request. Otherwise the steps build on one another:
// headers give the shared message, loadDetailContent adds structure and text and sets the seen
// flag if asked, and buildAndStore converts the result.
QCoro::Task<MailMessageDetail> openMessage(ImapMailService* service, MailCredentials credentials,
                                           std::optional<qint64> expected, MailFolder folder, qint64 uidValue,
                                           bool markSeen) {
  QCoro::Task<ImapClient*> connecting = service->ensureConnected(credentials);
  ImapClient* client = co_await std::move(connecting);
  // Selecting has to precede every fetch below, because a UID has meaning only within the mailbox
  // selected on the connection.
  QCoro::Task<std::optional<quint32>> selecting = selectFolder(*service, *client, folder, ImapMailService::expectedValidity(expected));
  const std::optional<quint32> validity = co_await std::move(selecting);
  const quint32 uid = uidOf(uidValue);
  QCoro::Task<std::optional<MailMessageDetail>> checking =
      MailMessageReader::cachedDetailIfPresent(*service, *client, credentials, folder, validity, uid, markSeen);
  std::optional<MailMessageDetail> cached = co_await std::move(checking);
  if (cached) {
    MailMessageDetail detail = std::move(*cached);
    co_return detail;
  }
  QCoro::Task<std::shared_ptr<FetchedMessage>> fetching =
      MailMessageReader::fetchMessageHeaders(*service, *client, folder, validity, uid);
  std::shared_ptr<FetchedMessage> message = co_await std::move(fetching);
  QCoro::Task<void> loading =
      MailMessageReader::loadDetailContent(*service, *client, folder, validity, markSeen, message, uid);
  co_await std::move(loading);
  QCoro::Task<MailMessageDetail> building = buildAndStore(*service, credentials, message, folder, validity, uid);
  MailMessageDetail detail = co_await std::move(building);
  co_return detail;
}

// Works folder by folder to select each mailbox once, then restores the caller's order. It passes
// false for markSeen throughout, so opening a batch does not set the seen flag on the server.
QCoro::Task<QList<MailMessageDetail>> openMessages(ImapMailService* service, MailCredentials credentials,
                                                   QList<MailMessageKey> keys, MailCacheWriting writing) {
  QCoro::Task<ImapClient*> connecting = service->ensureConnected(credentials);
  ImapClient* client = co_await std::move(connecting);
  // Folders are collected in order of first appearance. For keys in folders A, B, A the list is A,
  // B, and the two A messages are read under one selection.
  QList<MailFolder> folders;
  for (const MailMessageKey& key : keys) {
    if (!folders.contains(key.folder)) folders.append(key.folder);
  }
  // Every group is checked before anything is read, so a refused batch reads and marks nothing.
  for (MailFolder folder : folders) {
    std::optional<qint64> validity;
    for (const MailMessageKey& key : keys) {
      if (key.folder != folder) continue;
      // The comparison is per folder, as validities of different folders are unrelated. Two keys
      // of one folder with validities 7 and 8 refuse the batch, while 7 in one folder and 8 in
      // another pass. This is also what lets group.front() below speak for its whole group.
      if (validity && *validity != key.uidValidity) throw MailException(kMixedValidity);
      validity = key.uidValidity;
    }
  }
  QMap<MailMessageKey, MailMessageDetail> details;
  for (MailFolder folder : folders) {
    QList<MailMessageKey> group;
    for (const MailMessageKey& key : keys) {
      if (key.folder == folder) group.append(key);
    }
    QCoro::Task<std::optional<quint32>> selecting =
        selectFolder(*service, *client, folder, ImapMailService::expectedValidity(group.front().uidValidity));
    const std::optional<quint32> validity = co_await std::move(selecting);
    for (const MailMessageKey& key : group) {
      // A key given twice is read once; the second occurrence finds the detail already in the map.
      if (details.contains(key)) continue;
      const quint32 uid = uidOf(key.uid);
      QCoro::Task<std::optional<MailMessageDetail>> checking =
          MailMessageReader::cachedDetailIfPresent(*service, *client, credentials, folder, validity, uid, false);
      std::optional<MailMessageDetail> cached = co_await std::move(checking);
      // The writing choice does not reach this branch: cachedDetailIfPresent updates the cached
      // flags of a hit either way.
      if (cached) {
        details.insert(key, *cached);
        continue;
      }
      QCoro::Task<std::shared_ptr<FetchedMessage>> fetching =
          MailMessageReader::fetchMessageHeaders(*service, *client, folder, validity, uid);
      std::shared_ptr<FetchedMessage> message = co_await std::move(fetching);
      QCoro::Task<void> loading =
          MailMessageReader::loadDetailContent(*service, *client, folder, validity, false, message, uid);
      co_await std::move(loading);
      QCoro::Task<MailMessageDetail> building =
          buildAndStore(*service, credentials, message, folder, validity, uid, writing);
      MailMessageDetail detail = co_await std::move(building);
      details.insert(key, detail);
    }
  }
  QList<MailMessageDetail> ordered;
  // Every key has an entry by now, since a failed read leaves the coroutine by exception. Walking
  // keys instead of the map keeps the requested order and repeats duplicates, so the result
  // matches the input index by index.
  for (const MailMessageKey& key : keys) ordered.append(details.value(key));
  co_return ordered;
}

// The fewest bytes the encoded text can decode to: base64 gives three bytes per four alphabet characters,
// quoted-printable at least one per "=XX" escape, the other encodings one per byte.
qint64 decodedAtLeast(QByteArrayView encoded, const QString& encoding) {
  const QString lower = encoding.trimmed().toLower();
  if (lower == u"base64") {
    qint64 alphabet = 0;
    for (const char c : encoded) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/') ++alphabet;
    }
    // Integer division drops an incomplete group, which keeps the estimate low: 10 alphabet
    // characters count as 2 groups, or 6 bytes, although they may decode to 7. Padding and line
    // breaks were not counted in the first place.
    return alphabet / 4 * 3;
  }
  if (lower == u"quoted-printable") return encoded.size() - 2 * qint64(std::count(encoded.begin(), encoded.end(), '='));
  return encoded.size();
}

// The part in slices, so a part that turns out larger than the limit stops arriving soon after it passes it,
// whatever its body structure declared.
QCoro::Task<QByteArray> fetchPartWithin(ImapClient& client, quint32 uid, const QString& partId, const QString& encoding,
                                        qint64 limit) {
  // The slice size is 8388608 bytes. A part of 20 MiB is read at offsets 0, 8388608 and 16777216,
  // and the third answer, being shorter than a slice, ends the loop.
  constexpr quint32 kSlice = 8 * 1024 * 1024;
  const ImapSection section = ImapSection::fromFetchId(partId.toUtf8());
  QByteArray content;
  qint64 decoded = 0;
  for (;;) {
    ImapFetchItems items;
    // The bytes received so far are the next offset, so content must hold the raw encoded data
    // exactly as sent. Decoding while reading would shift the offsets.
    items.bodies.append(ImapBodyRequest{section, ImapPartialRange{quint32(content.size()), kSlice}});
    QCoro::Task<QList<ImapFetchedMessage>> reading = client.fetch(ImapSet::of({uid}), items);
    const QList<ImapFetchedMessage> answer = co_await std::move(reading);
    const ImapFetchedMessage* returned = withUid(answer, uid);
    const std::optional<QByteArray> slice = returned ? returned->body(section) : std::nullopt;
    if (!slice) throw MailException(kContentUnavailable);
    // Counted per slice: an escape or a group cut at a slice edge only makes the bound lower.
    decoded += decodedAtLeast(*slice, encoding);
    // Tested before the slice is appended, and against an estimate. Parts slightly over the limit
    // can pass here, and downloadPart checks the exact size after decoding.
    if (decoded > limit) throw MailPartTooLargeException();
    content += *slice;
    // A full slice does not tell whether more follows, so a part of exactly 16 MiB takes a third
    // request. The second condition ends the loop before offset plus slice size could exceed the
    // 32-bit range of the partial request.
    if (slice->size() < qsizetype(kSlice) || content.size() > std::numeric_limits<quint32>::max() - kSlice) break;
  }
  co_return content;
}

// The bytes come from one of four places: a part found by position when the structure lists no
// attachments, a part already held in the shared message, a sliced fetch when there is a byte
// limit, or one whole fetch. All four then share the decoding and the final size check.
QCoro::Task<QByteArray> downloadPart(ImapMailService* service, MailCredentials credentials,
                                     std::optional<qint64> expected, MailFolder folder, QString partId,
                                     qint64 uidValue, std::optional<qint64> byteLimit) {
  QCoro::Task<ImapClient*> connecting = service->ensureConnected(credentials);
  ImapClient* client = co_await std::move(connecting);
  QCoro::Task<std::optional<quint32>> selecting = selectFolder(*service, *client, folder, ImapMailService::expectedValidity(expected));
  const std::optional<quint32> validity = co_await std::move(selecting);
  const quint32 uid = uidOf(uidValue);
  QCoro::Task<std::shared_ptr<FetchedMessage>> fetching =
      MailMessageReader::fetchMessageHeaders(*service, *client, folder, validity, uid);
  std::shared_ptr<FetchedMessage> message = co_await std::move(fetching);
  QCoro::Task<void> structuring =
      MailMessageReader::ensureBodyStructure(*service, *client, folder, validity, message, uid);
  co_await std::move(structuring);
  const QList<AttachmentContentInfo> infos = attachmentContentInfos(*message);
  QByteArray content;
  QString encoding;
  if (infos.isEmpty()) {
    bool numeric = false;
    // Without listed attachments the part id is read as a zero-based index into the flattened MIME
    // parts: with three parts, "0" to "2" are in range and "3" reports a missing attachment. Text
    // that is not a number, or a negative one, is a bad argument instead.
    const int position = partId.trimmed().toInt(&numeric);
    if (!numeric || position < 0) throw MailException(kBadPartId);
    const QList<const MimePart*> parts = flattenMimeParts(*message);
    if (position >= parts.size()) throw MailException(kNoAttachment);
    const MimePart* part = parts[position];
    const std::optional<QString> disposition = part->headers.text("Content-Disposition");
    if (!disposition || !disposition->toLower().contains(u"attachment")) throw MailException(kNoAttachment);
    content = part->content;
    encoding = part->headers.text("Content-Transfer-Encoding").value_or(QString());
  } else {
    bool listed = false;
    for (const AttachmentContentInfo& info : infos) listed = listed || info.fetchId == partId;
    // The id must match a listed attachment before it is put into a request, so callers cannot use
    // this path to read other sections of the message.
    if (!listed) throw MailException(kNoAttachment);
    // Dereferencing bodyStructure relies on ensureBodyStructure having run: it throws when no
    // structure could be obtained.
    const MimeBodyNode* node = nodeWithFetchId(*message->bodyStructure, partId);
    // Parts loaded earlier, for instance as inline images, are reused without another request.
    if (const MimePart* fetched = message->fetchedPart(partId)) {
      content = fetched->content;
      encoding = fetched->headers.text("Content-Transfer-Encoding").value_or(QString());
    } else if (byteLimit) {
      QString declared;
      if (node) declared = node->transferEncoding;
      QCoro::Task<QByteArray> reading = fetchPartWithin(*client, uid, partId, declared, *byteLimit);
      content = co_await std::move(reading);
      encoding = declared;
    } else {
      // Fetched for this download only: a large attachment is not kept in the memo.
      ImapFetchItems items;
      items.bodies.append(ImapBodyRequest{ImapSection::fromFetchId(partId.toUtf8()), std::nullopt});
      QCoro::Task<QList<ImapFetchedMessage>> reading = client->fetch(ImapSet::of({uid}), items);
      const QList<ImapFetchedMessage> answer = co_await std::move(reading);
      const ImapFetchedMessage* returned = withUid(answer, uid);
      const std::optional<QByteArray> body =
          returned ? returned->body(ImapSection::fromFetchId(partId.toUtf8())) : std::nullopt;
      if (!body) throw MailException(kContentUnavailable);
      MimePart part;
      part.content = *body;
      if (node) copyContentHeaders(part, *node);
      content = part.content;
      encoding = part.headers.text("Content-Transfer-Encoding").value_or(QString());
    }
    // The encoding declared in the body structure takes precedence over the part's headers. The
    // header value remains in use when the node is missing or declares none.
    if (node && !node->transferEncoding.isEmpty()) encoding = node->transferEncoding;
  }
  service->rawMessageMemo().insert(memoKey(folder, validity, uid), message);
  if (content.isEmpty()) co_return QByteArray();
  // Decoding a large attachment would stall the window: it runs on a pool thread.
  QFuture<QByteArray> decoding = QtConcurrent::run(&decodePartBytes, content, encoding);
  QByteArray bytes = co_await decoding;
  // This is the exact check. It is also the first size check for content found by position or
  // already held in the message, as those branches do not compare against the limit.
  if (byteLimit && bytes.size() > *byteLimit) throw MailPartTooLargeException();
  co_return bytes;
}

// Takes the detail the caller already has, swaps the images into its HTML and returns a new
// detail. The message and structure come from the memo if the mail was opened on this service
// before, so often just the image parts are fetched.
QCoro::Task<MailMessageDetail> inlineImages(ImapMailService* service, MailCredentials credentials,
                                            MailMessageDetail detail) {
  QCoro::Task<ImapClient*> connecting = service->ensureConnected(credentials);
  ImapClient* client = co_await std::move(connecting);
  const MailFolder folder = detail.folder;
  QCoro::Task<std::optional<quint32>> selecting =
      selectFolder(*service, *client, folder, ImapMailService::expectedValidity(detail.uidValidity));
  const std::optional<quint32> validity = co_await std::move(selecting);
  const quint32 uid = uidOf(detail.uid);
  QCoro::Task<std::shared_ptr<FetchedMessage>> fetching =
      MailMessageReader::fetchMessageHeaders(*service, *client, folder, validity, uid);
  std::shared_ptr<FetchedMessage> message = co_await std::move(fetching);
  QCoro::Task<void> structuring =
      MailMessageReader::ensureBodyStructure(*service, *client, folder, validity, message, uid);
  co_await std::move(structuring);
  // Images need a content id here, because the HTML refers to them by it. Those without one,
  // without a known size or beyond the budget are left out; unlike oversized text they do not
  // cause a failure.
  const BudgetSelection selection =
      selectWithinBudget(textLeafParts(*message->bodyStructure, u"image"), inlineImageBudget, true);
  QList<MimeBodyNode> taken;
  // The selection holds pointers into message->bodyStructure. The nodes are copied so that the
  // list stands on its own across the suspension and after it.
  for (const MimeBodyNode* node : selection.taken) taken.append(*node);
  QCoro::Task<void> loading = MailMessageReader::fetchBodyParts(*client, message, taken);
  co_await std::move(loading);
  // Cleared only after the fetch has succeeded. If the fetch throws, the key stays pending, and a
  // detail built later still says that its images are not loaded.
  service->pendingInlineImages().remove(memoKey(folder, validity, uid));
  QList<InlineImage> images;
  for (const MimeBodyNode& node : taken) {
    const MimePart* part = message->fetchedPart(node.partFetchId());
    if (!part || part->content.isEmpty()) continue;
    images.append({node.contentId.value_or(QString()), node.mediaType(),
                   decodeTransferEncoding(part->content, node.transferEncoding)});
  }
  const QString document = inlineCidImages(detail.htmlBody.value_or(QString()), images);
  MailMessageDetail updated = detailWithSeen(detailWithInlineImages(detail, document),
                                             message->flags.contains(QStringLiteral("\\Seen")));
  if (MailCacheStore* cache = service->cache()) {
    QCoro::Task<void> storing = cache->storeCachedDetail(credentials.address, updated);
    co_await std::move(storing);
  }
  co_return updated;
}

}  // namespace

// Takes nodes greedily in list order and goes on after one that does not fit. With sizes 40, 80
// and 30 and a budget of 100, it takes 40, skips 80, takes 30 and ends with 30 remaining and
// allTaken false. The taken pointers belong to the caller's tree.
BudgetSelection selectWithinBudget(const QList<const MimeBodyNode*>& nodes, qint64 budget, bool requireContentId) {
  BudgetSelection selection;
  qint64 remaining = budget;
  for (const MimeBodyNode* node : nodes) {
    // A node of unknown size cannot be charged to the budget, so it is left out and clears
    // allTaken, which makes a strict text load refuse the message.
    if (!node->size || (requireContentId && !node->contentId)) {
      selection.allTaken = false;
      continue;
    }
    // A node that exactly uses up the remaining budget is still taken.
    if (*node->size <= remaining) {
      selection.taken.append(node);
      remaining -= *node->size;
    } else {
      selection.allTaken = false;
    }
  }
  return selection;
}

// Copies the tree recursively, child order included. Type, subtype, disposition type and encoding
// are lowercased, so that comparisons with literals such as "text" and "image" work however the
// server spells them.
MimeBodyNode mimeBodyNodeFrom(const ImapBodyNode& source) {
  MimeBodyNode node;
  node.fetchId = QString::fromLatin1(source.fetchId);
  node.type = QString::fromLatin1(source.type).toLower();
  node.subtype = QString::fromLatin1(source.subtype).toLower();
  QList<std::pair<QByteArray, QByteArray>> parameters;
  for (const auto& parameter : source.parameters) parameters.append({parameter.first, parameter.second});
  node.parameters = mergeMimeParameters(parameters);
  if (source.disposition) {
    node.dispositionType = QString::fromLatin1(source.disposition->type).toLower();
    QList<std::pair<QByteArray, QByteArray>> dispositionParameters;
    for (const auto& parameter : source.disposition->parameters) {
      dispositionParameters.append({parameter.first, parameter.second});
    }
    node.dispositionParameters = mergeMimeParameters(dispositionParameters);
  }
  node.transferEncoding = QString::fromLatin1(source.encoding).toLower();
  // An empty id leaves contentId unset, which is what selectWithinBudget tests when a content id
  // is required.
  if (!source.id.isEmpty()) node.contentId = QString::fromUtf8(source.id);
  if (source.size) node.size = *source.size;
  for (const ImapBodyNode& child : source.children) node.children.append(mimeBodyNodeFrom(child));
  return node;
}

// Fills gaps and overwrites nothing: a header the part already has wins over the body structure.
// Callers that want the structure's encoding to win set that header themselves afterwards.
void copyContentHeaders(MimePart& part, const MimeBodyNode& node) {
  if (!node.type.isEmpty() && !part.headers.contains("Content-Type")) {
    part.headers.set("Content-Type", node.contentTypeHeader());
  }
  if (const std::optional<QByteArray> disposition = node.dispositionHeader();
      disposition && !part.headers.contains("Content-Disposition")) {
    part.headers.set("Content-Disposition", *disposition);
  }
  if (!node.transferEncoding.isEmpty() && !part.headers.contains("Content-Transfer-Encoding")) {
    part.headers.set("Content-Transfer-Encoding", node.transferEncoding.toLatin1());
  }
}

MailMessageReader::MailMessageReader(ImapMailService& service, Sleeper& sleeper)
    : service_(service), sleeper_(sleeper) {}

QCoro::Task<MailMessageDetail> MailMessageReader::fetchMessageDetail(MailCredentials credentials,
                                                                     std::optional<qint64> uidValidity,
                                                                     MailFolder folder, qint64 uid, bool markSeen) {
  ImapMailService* service = &service_;
  // The operation captures the service pointer and copies of the arguments, not this reader, so it
  // does not depend on the reader still existing when it runs. The service has to outlive it.
  std::function<QCoro::Task<MailMessageDetail>()> operation = [service, credentials, uidValidity, folder, uid,
                                                               markSeen] {
    return classifiedMailTask(service, openMessage(service, credentials, uidValidity, folder, uid, markSeen));
  };
  return service_.runSerialized<MailMessageDetail>(std::move(operation));
}

QCoro::Task<QList<MailMessageDetail>> MailMessageReader::fetchMessageDetails(MailCredentials credentials,
                                                                            QList<MailMessageKey> keys,
                                                                            MailCacheWriting writing) {
  if (keys.isEmpty()) {
    // An empty request finishes without a connection. The lambda coroutine captures nothing on
    // purpose: captures live in the closure object, which is gone at the end of this statement,
    // while the task may live longer.
    return []() -> QCoro::Task<QList<MailMessageDetail>> { co_return QList<MailMessageDetail>(); }();
  }
  ImapMailService* service = &service_;
  std::function<QCoro::Task<QList<MailMessageDetail>>()> operation = [service, credentials, keys, writing] {
    return classifiedMailTask(service, openMessages(service, credentials, keys, writing));
  };
  return service_.runSerialized<QList<MailMessageDetail>>(std::move(operation));
}

// Reads the disk cache without connecting or selecting a folder. Unlike cachedDetailIfPresent it
// does not ask the server, so the result may describe a message that was since deleted or whose
// flags changed. Without a cache the answer is empty.
QCoro::Task<std::optional<MailMessageDetail>> MailMessageReader::readCachedDetail(MailCredentials credentials,
                                                                                 MailMessageKey key) {
  if (MailCacheStore* cache = service_.cache()) return cache->readCachedDetail(credentials.address, key);
  return []() -> QCoro::Task<std::optional<MailMessageDetail>> { co_return std::nullopt; }();
}

QCoro::Task<QByteArray> MailMessageReader::downloadPartBytes(MailCredentials credentials,
                                                             std::optional<qint64> uidValidity, MailFolder folder,
                                                             QString partId, qint64 uid,
                                                             std::optional<qint64> byteLimit) {
  if (partId.trimmed().isEmpty()) {
    // The refusal travels inside the returned task, so callers meet it when they await, like other
    // download failures. The co_return after the throw is what makes the lambda a coroutine.
    return []() -> QCoro::Task<QByteArray> {
      throw MailException(kBadPartId);
      co_return QByteArray();
    }();
  }
  ImapMailService* service = &service_;
  std::function<QCoro::Task<QByteArray>()> operation = [service, credentials, uidValidity, folder, partId, uid, byteLimit] {
    return classifiedMailTask(service,
                              downloadPart(service, credentials, uidValidity, folder, partId.trimmed(), uid, byteLimit));
  };
  return service_.runSerialized<QByteArray>(std::move(operation));
}

QCoro::Task<MailMessageDetail> MailMessageReader::loadInlineImages(MailCredentials credentials,
                                                                   MailMessageDetail detail) {
  ImapMailService* service = &service_;
  // Background lane; failures pass on unclassified (the reader drops them).
  std::function<QCoro::Task<MailMessageDetail>()> operation = [service, credentials, detail] {
    return inlineImages(service, credentials, detail);
  };
  return service_.runSerialized<MailMessageDetail>(std::move(operation), true);
}

// Returns the memoized object itself, not a copy. Structure, parts and flags added later by the
// other methods are therefore visible to every holder and spare requests the next time the message
// is used.
QCoro::Task<std::shared_ptr<FetchedMessage>> MailMessageReader::fetchMessageHeaders(
    ImapMailService& service, ImapClient& client, MailFolder folder, std::optional<quint32> uidValidity,
    quint32 uid) {
  const MailMemoKey key = memoKey(folder, uidValidity, uid);
  if (std::shared_ptr<FetchedMessage> memo = service.rawMessageMemo().value(key)) co_return memo;
  QCoro::Task<QList<ImapFetchedMessage>> fetching = client.fetch(ImapSet::of({uid}), headerFetchItems());
  const QList<ImapFetchedMessage> answer = co_await std::move(fetching);
  const ImapFetchedMessage* returned = withUid(answer, uid);
  if (!returned) throw MailException(kMessageGone);
  std::shared_ptr<FetchedMessage> message = messageFromHeaderFetch(*returned);
  message->uid = uid;
  service.rawMessageMemo().insert(key, message);
  co_return message;
}

ImapFetchItems MailMessageReader::headerFetchItems() {
  ImapFetchItems items;
  items.flags = true;
  items.size = true;
  items.envelope = true;
  items.bodies.append(ImapBodyRequest{ImapSection::headerFields(headerFieldNames()), std::nullopt});
  return items;
}

std::shared_ptr<FetchedMessage> MailMessageReader::messageFromHeaderFetch(const ImapFetchedMessage& fetched) {
  auto message = std::make_shared<FetchedMessage>();
  if (fetched.uid) message->uid = *fetched.uid;
  message->flags = fetched.flags.value_or(QStringList());
  if (fetched.size) message->size = *fetched.size;
  message->envelope = fetched.envelope;
  // Answers are stored under the key of the requested section, so this key must come from the same
  // field list as headerFetchItems. It is computed once, since the list does not change.
  static const QByteArray headersKey = ImapSection::headerFields(headerFieldNames()).key();
  message->message.headers = MimeHeaders::parse(fetched.bodies.value(headersKey));
  return message;
}

// Does nothing when the structure is already known. Otherwise it also refreshes flags and size
// from the same answer. If the server sends no structure, the field stays empty and a later call
// asks again.
QCoro::Task<void> MailMessageReader::ensureBodyStructure(ImapMailService& service, ImapClient& client,
                                                         MailFolder folder, std::optional<quint32> uidValidity,
                                                         std::shared_ptr<FetchedMessage> message, quint32 uid) {
  if (message->bodyStructure) co_return;
  ImapFetchItems items;
  items.flags = true;
  items.size = true;
  items.bodyStructure = true;
  QCoro::Task<QList<ImapFetchedMessage>> fetching = client.fetch(ImapSet::of({uid}), items);
  const QList<ImapFetchedMessage> answer = co_await std::move(fetching);
  const ImapFetchedMessage* returned = withUid(answer, uid);
  if (!returned) throw MailException(kMessageGone);
  if (returned->bodyStructure) message->bodyStructure = mimeBodyNodeFrom(*returned->bodyStructure);
  if (returned->flags) message->flags = *returned->flags;
  if (returned->size) message->size = *returned->size;
  if (!message->bodyStructure) throw MailException(kNoStructure);
  service.rawMessageMemo().insert(memoKey(folder, uidValidity, uid), message);
}

// The order matters: text selection needs the structure, and the seen flag is set last, so a
// message that is refused for its size or fails to load stays unread on the server.
QCoro::Task<void> MailMessageReader::loadDetailContent(ImapMailService& service, ImapClient& client, MailFolder folder,
                                                       std::optional<quint32> uidValidity, bool markSeen,
                                                       std::shared_ptr<FetchedMessage> message, quint32 uid) {
  QCoro::Task<void> structuring = ensureBodyStructure(service, client, folder, uidValidity, message, uid);
  co_await std::move(structuring);
  // The returned bool can be ignored because strict loading throws when the text does not fit.
  QCoro::Task<bool> loading = loadTextParts(service, client, message, folder, uidValidity, openTextBudget, true);
  co_await std::move(loading);
  if (markSeen && !message->flags.contains(QStringLiteral("\\Seen"))) {
    QCoro::Task<void> storing = client.storeFlags(ImapSet::of({uid}), ImapFlagChange::add, {QStringLiteral("\\Seen")});
    co_await std::move(storing);
    // The shared message is updated after the server call succeeds, so the detail built from it
    // shows the message as seen without another flags request.
    message->flags.append(QStringLiteral("\\Seen"));
  }
}

// With strict false, text that does not fit is left out and the method returns false. The message
// is then not recorded as complete, so a later call with a larger budget can fetch the remaining
// parts.
QCoro::Task<bool> MailMessageReader::loadTextParts(ImapMailService& service, ImapClient& client,
                                                   std::shared_ptr<FetchedMessage> message, MailFolder folder,
                                                   std::optional<quint32> uidValidity, qint64 budget, bool strict) {
  if (!message->uid) throw StateError(QStringLiteral("fetched message without UID"));
  const MailMemoKey key = memoKey(folder, uidValidity, quint32(*message->uid));
  // This early return also keeps a message whose images have since been loaded from being marked
  // pending again below.
  if (service.textCompleteSet().contains(key)) co_return true;
  if (!message->bodyStructure) co_return false;
  const BudgetSelection selection = selectWithinBudget(textLeafParts(*message->bodyStructure, u"text"), budget);
  // Refused before anything is fetched.
  if (!selection.allTaken && strict) throw MailException(kTooLarge);
  QList<MimeBodyNode> taken;
  for (const MimeBodyNode* node : selection.taken) taken.append(*node);
  QCoro::Task<void> fetching = fetchBodyParts(client, message, taken);
  co_await std::move(fetching);
  if (selection.allTaken) service.textCompleteSet().insert(key);
  // Has to happen before buildAndStore, which reads this set to decide whether the detail counts
  // as having its inline images.
  if (!textLeafParts(*message->bodyStructure, u"image").isEmpty()) service.pendingInlineImages().insert(key);
  co_return selection.allTaken;
}

// Asks for all missing parts in one request and attaches them to the shared message. Parts fetched
// before are skipped, so callers may pass overlapping lists, and with nothing missing no request
// is made.
QCoro::Task<void> MailMessageReader::fetchBodyParts(ImapClient& client, std::shared_ptr<FetchedMessage> message,
                                                    QList<MimeBodyNode> nodes) {
  if (nodes.isEmpty() || !message->uid) co_return;
  QList<MimeBodyNode> missing;
  for (const MimeBodyNode& node : nodes) {
    if (!message->fetchedIds.contains(node.partFetchId())) missing.append(node);
  }
  nodes = missing;
  if (nodes.isEmpty()) co_return;
  const quint32 uid = quint32(*message->uid);
  ImapFetchItems items;
  items.flags = true;
  for (const MimeBodyNode& node : nodes) {
    items.bodies.append(ImapBodyRequest{ImapSection::fromFetchId(node.partFetchId().toUtf8()), std::nullopt});
  }
  QCoro::Task<QList<ImapFetchedMessage>> fetching = client.fetch(ImapSet::of({uid}), items);
  const QList<ImapFetchedMessage> answer = co_await std::move(fetching);
  const ImapFetchedMessage* returned = withUid(answer, uid);
  if (!returned) throw MailException(kContentUnavailable);
  for (const MimeBodyNode& node : nodes) {
    const QString fetchId = node.partFetchId();
    const std::optional<QByteArray> body = returned->body(ImapSection::fromFetchId(fetchId.toUtf8()));
    // One absent section fails the whole call. Parts attached earlier in this loop stay in the
    // shared message.
    if (!body) throw MailException(kPartUnavailable);
    MimePart part;
    part.content = *body;
    copyContentHeaders(part, node);
    // Unlike copyContentHeaders this sets the header even when the structure names no encoding, so
    // it is present on every fetched part.
    part.headers.set("Content-Transfer-Encoding", node.transferEncoding.toLatin1());
    if (node.contentId) part.headers.set("Content-ID", node.contentId->toUtf8());
    if (node.fetchId.isEmpty() && node.children.isEmpty()) {
      // A single-part message: its body is the message's own content.
      message->message.content = part.content;
      copyContentHeaders(message->message, node);
      // The message's own headers may already carry an encoding from the header fetch. It is
      // overwritten here so that the content is decoded as the body structure declares, while an
      // existing Content-Type is kept.
      message->message.headers.set("Content-Transfer-Encoding", node.transferEncoding.toLatin1());
    }
    message->attachPart(fetchId, std::move(part));
  }
  if (returned->flags) message->flags = *returned->flags;
}

// Answers from the disk cache only after the server has confirmed that the UID exists, at the cost
// of one flags request. The folder must already be selected. An empty result means the caller has
// to fetch the message; a message gone from the server throws instead.
QCoro::Task<std::optional<MailMessageDetail>> MailMessageReader::cachedDetailIfPresent(
    ImapMailService& service, ImapClient& client, MailCredentials credentials, MailFolder folder,
    std::optional<quint32> uidValidity, quint32 uid, bool markSeen) {
  MailCacheStore* cache = service.cache();
  // Cache entries are keyed by validity, so without one there is no way to tell which numbering of
  // the folder a cached UID belongs to.
  if (!uidValidity || !cache) co_return std::nullopt;
  const MailMessageKey key = cacheKey(folder, *uidValidity, uid);
  QCoro::Task<std::optional<MailMessageDetail>> reading = cache->readCachedDetail(credentials.address, key);
  const std::optional<MailMessageDetail> cached = co_await std::move(reading);
  if (!cached) co_return std::nullopt;
  ImapFetchItems items;
  items.flags = true;
  QCoro::Task<QList<ImapFetchedMessage>> checking = client.fetch(ImapSet::of({uid}), items);
  const QList<ImapFetchedMessage> answer = co_await std::move(checking);
  const ImapFetchedMessage* returned = withUid(answer, uid);
  if (!returned) {
    // Gone on the server: neither the cache nor this connection's memo may answer for it again.
    const MailMemoKey memo = memoKey(folder, uidValidity, uid);
    service.rawMessageMemo().remove(memo);
    service.textCompleteSet().remove(memo);
    service.pendingInlineImages().remove(memo);
    QCoro::Task<void> deleting = cache->deleteCachedMessages(credentials.address, {key});
    co_await std::move(deleting);
    throw MailException(kMessageGone);
  }
  const bool serverSeen = returned->flags.value_or(QStringList()).contains(QStringLiteral("\\Seen"));
  if (markSeen && !serverSeen) {
    QCoro::Task<void> storing = client.storeFlags(ImapSet::of({uid}), ImapFlagChange::add, {QStringLiteral("\\Seen")});
    co_await std::move(storing);
  }
  // The server's state replaces the cached one in both directions. With markSeen false and no seen
  // flag on the server, a detail cached as seen becomes unseen again; with markSeen true the flag
  // was just stored or already there, so the result is true.
  const bool seen = markSeen || serverSeen;
  QCoro::Task<void> updating = cache->updateCachedFlags(credentials.address, {key}, seen, std::nullopt);
  co_await std::move(updating);
  std::optional<MailMessageDetail> detail = detailWithSeen(*cached, seen);
  co_return detail;
}

}  // namespace zota
