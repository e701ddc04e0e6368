/*
 * Finds the mail of one challenge in the inbox and takes the code from it, in two passes. The
 * first fetch asks for sizes and a few header fields of the newest messages; a whole message is
 * fetched when its size and challenge header fit. The exchange runs as one serialized operation of
 * the mail service, because its fetches depend on the mailbox selected at its start. A search
 * without a match gives nullopt, while exceptions from the mail calls reach the caller.
 */
#include "app/accounts/session/qx_mailbox_reader.h"

#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/reading/fetched_message.h"
#include "app/mail/reading/mail_message_conversion.h"

#include <QRegularExpression>

#include <algorithm>

namespace zota {

namespace {

constexpr quint32 kMaxChallengeMailSize = 16384;

// Used both to request the fields and to find them in the answer, so the two sections stay the
// same.
ImapSection challengeHeaderSection() {
  return ImapSection::headerFields({"SUBJECT", "DATE", "X-ZOTA-QX-CHALLENGE"});
}

std::optional<QString> codeInMessage(const QByteArray& bytes, const QString& challengeId) {
  static const QRegularExpression phrase(QStringLiteral("ZOTA.QX 验证码：[ ]*([0-9]{6})"));
  const FetchedMessage message = FetchedMessage::fromWholeMessage(bytes);
  QString text = plainBodyOf(message);
  // A message without child parts may yield no plain body; its own decoded text is used then.
  if (text.isEmpty() && message.message.children.isEmpty()) text = message.message.decodedText();
  if (!text.contains(challengeId)) return std::nullopt;
  const QRegularExpressionMatch match = phrase.match(text);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1);
}

QCoro::Task<std::optional<QString>> readInbox(ImapMailService* service, QString challengeId, MailCredentials account) {
  QCoro::Task<ImapClient*> connecting = service->ensureConnected(account);
  ImapClient* client = co_await std::move(connecting);
  QCoro::Task<ImapSelection> selecting = client->select(service->mailboxPathFor(MailFolder::inbox).toUtf8());
  const ImapSelection selection = co_await std::move(selecting);
  QCoro::Task<void> adopting = service->adoptFolderValidity(MailFolder::inbox, selection.uidValidity);
  co_await std::move(adopting);
  const quint32 count = selection.exists;
  // IMAP sequence numbers start at 1, so an empty mailbox has no valid range to fetch.
  if (count == 0) co_return std::nullopt;

  ImapFetchItems heads;
  heads.size = true;
  heads.bodies << ImapBodyRequest{challengeHeaderSection(), std::nullopt};
  // With 25 messages the range is 16 to 25, with 10 it is 1 to 10. The test for more than 9 comes
  // first because the subtraction is unsigned: 4 - 9 would wrap to a huge number.
  const quint32 first = count > 9 ? std::max<quint32>(1, count - 9) : 1;
  QCoro::Task<QList<ImapFetchedMessage>> fetchingHeads = client->fetch(ImapSet::range(first, count), heads, false);
  const QList<ImapFetchedMessage> candidates = co_await std::move(fetchingHeads);

  for (const ImapFetchedMessage& candidate : candidates) {
    if (!candidate.uid || !candidate.size || *candidate.size > kMaxChallengeMailSize) continue;
    // An IMAP server may send FETCH data for messages outside the requested range.
    if (candidate.sequence < first || candidate.sequence > count) continue;
    const std::optional<QByteArray> block = candidate.body(challengeHeaderSection());
    if (!block) continue;
    const std::optional<QString> header = MimeHeaders::parse(*block).text("X-ZOTA-QX-Challenge");
    if (!header || header->trimmed() != challengeId) continue;

    ImapFetchItems whole;
    whole.bodies << ImapBodyRequest{ImapSection::whole(), std::nullopt};
    // Addressed by UID, which stays with its message, while sequence numbers shift when others are
    // expunged.
    QCoro::Task<QList<ImapFetchedMessage>> fetchingBody = client->fetch(ImapSet::of({*candidate.uid}), whole, true);
    const QList<ImapFetchedMessage> bodies = co_await std::move(fetchingBody);
    for (const ImapFetchedMessage& fetched : bodies) {
      if (fetched.uid != candidate.uid) continue;
      const std::optional<QByteArray> bytes = fetched.body(ImapSection::whole());
      if (!bytes) continue;
      // A message without a usable code does not end the search; the next candidate is tried.
      if (std::optional<QString> code = codeInMessage(*bytes, challengeId)) co_return QString(*code);
    }
  }
  co_return std::nullopt;
}

}  // namespace

QCoro::Task<std::optional<QString>> readChallengeCodeFromMailbox(ImapMailService& service, QString challengeId,
                                                                 MailCredentials account) {
  static const QRegularExpression idForm(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9-]{36}")));
  // Checked before the service is used, so a malformed id, or one in upper case, costs no mail
  // command.
  if (!idForm.match(challengeId).hasMatch()) co_return std::nullopt;
  ImapMailService* target = &service;
  std::function<QCoro::Task<std::optional<QString>>()> operation = [target, challengeId, account]() {
    return readInbox(target, challengeId, account);
  };
  QCoro::Task<std::optional<QString>> running = service.runSerialized<std::optional<QString>>(std::move(operation));
  std::optional<QString> code = co_await std::move(running);
  co_return code;
}

}  // namespace zota
