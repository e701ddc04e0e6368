// The values of the assistant's mail tools that need no mailbox: the two argument parsers the tool runner
// calls, the search bounds, the result keys, the sender rules of a search and the body window that cuts a
// message for the back end. Pure; any thread.
//
// Parsers raise AssistantToolArgumentException, the bounds and the body window AssistantMailToolException,
// each with its fixed user-facing text; both end the agent turn.
#pragma once

#include "app/assistant/service/assistant_service_errors.h"
#include "app/assistant/service/assistant_tool_results.h"
#include "app/base/json_helpers.h"
#include "app/mail/engine/mail_records.h"

#include <QList>
#include <QString>

#include <optional>

namespace zota {

class AssistantToolArgumentException : public AssistantServiceException {
 public:
  using AssistantServiceException::AssistantServiceException;
  [[noreturn]] void raise() const override { throw *this; }
  AssistantFailure clone() const override { return std::make_shared<AssistantToolArgumentException>(*this); }
};

class AssistantMailToolException : public AssistantServiceException {
 public:
  using AssistantServiceException::AssistantServiceException;
  [[noreturn]] void raise() const override { throw *this; }
  AssistantFailure clone() const override { return std::make_shared<AssistantMailToolException>(*this); }
};

// Per call: summaries examined, bodies read while matching, page size, and the byte budgets of the bodies.
inline constexpr qint64 kMailSearchScanLimit = 200;
inline constexpr qint64 kMailSearchBodyReads = 24;
inline constexpr qint64 kMailSearchPageSize = 50;
inline constexpr qint64 kMailBodiesBudget = 49'152;
inline constexpr qint64 kMailBodyBudget = 12'288;
inline constexpr qint64 kMailAttachmentBodyBudget = 4'096;
inline constexpr qsizetype kMailReadBatch = 8;

// The validated arguments of "find_mail_messages".
struct MailSearchArgs {
  QString query;
  QString sender;
  QList<MailFolder> folders{MailFolder::inbox};
  qint64 lookbackDays = 7;  // 0: no lower time bound
  bool officialSendersOnly = false;
  qint64 limit = 4;
  bool includeBody = true;
  QString cursor;
  QString searchScope = QStringLiteral("all");  // "all", "metadata" or "body"

  friend bool operator==(const MailSearchArgs&, const MailSearchArgs&) = default;
};

// Admitted keys and JSON types only; the bounds are validateMailSearchArgs'.
MailSearchArgs parseFindMailMessagesArgs(const Json& arguments);
// "messages" (1 to 8 distinct mails, in the given order) and "body_offset", "protocol_version" beside it.
QList<MailMessageKey> parseReadMailMessagesArgs(const Json& arguments);
void validateMailSearchArgs(const MailSearchArgs& args);

// "folder:validity:uid", the form of the runner's loaded mail keys.
QString mailKeyText(const MailMessageKey& key);
QString mailKeyText(MailFolder folder, qint64 uidValidity, qint64 uid);

// "mail-" + kind + ":" + the SHA-256 hex of the value's compact JSON text.
QString mailResultKey(const QString& kind, const Json& value);
// The search's identity over its normalised arguments (the cursor left out).
QString mailSearchFingerprint(const MailSearchArgs& args);

// At the university's mail domain and not at the host of the students' own mailboxes. The From domain is
// not authenticated: the result is a hint for the back end only.
bool isOfficialSender(const QString& address);
// Every white-space separated piece of the query, lower-cased, occurs in the lower-cased text.
bool mailQueryMatches(const QString& text, const QString& query);
// The sender and official-sender conditions of a search.
bool matchesMailSearchFilters(const MailMessageSummary& summary, const MailSearchArgs& args);

// The message with a window of its trimmed body: at most `budget` (clamped to 0 .. 12,288) UTF-8 bytes from
// `bodyOffset`, never splitting a code point. An offset past the body, inside a surrogate pair, or positive
// on an empty body raises "邮件正文读取位置无效，请使用上次返回的续读位置。".
AssistantMailMessage buildAssistantMailMessage(const MailMessageDetail& detail, qint64 budget, qint64 bodyOffset = 0);
// A message without body: "metadata_only", or "unavailable" when reading it failed.
AssistantMailMessage metadataOnlyMailMessage(const MailMessageSummary& summary,
                                             const QString& state = QStringLiteral("metadata_only"));
// The listed attachments of a detail: part id and name both non-blank, the first 16.
QList<AssistantMailAttachmentContext> assistantMailAttachments(const MailMessageDetail& detail);

}  // namespace zota
