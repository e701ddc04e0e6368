// The small services around one turn that tie it to what came before and what it carries: the follow-up
// note that names the module the previous reply was based on, the receipt that records that module, the
// drafts attached to the conversation as one Markdown file, and the bodies of the attached mails. UI thread
// (the mail reads run on the mail tools' own connection).
#pragma once

#include "app/assistant/service/assistant_agent_services.h"
#include "app/mail/engine/mail_records.h"

#include <QCoroTask>

namespace zota {

class AssistantMailTools;

inline constexpr qsizetype kFollowUpTextLimit = 4000;
inline constexpr qsizetype kDraftAttachmentByteLimit = 262'144;
inline constexpr qsizetype kAttachedMailLimit = 8;

// The lower-case hex SHA-256 of the reply's UTF-8 bytes.
QString replyDigest(const QString& replyText);

// The message with the note that names the receipt's course and activity, when the receipt belongs to the
// last reply (its time, to the millisecond, and the digest of its text) and the message refers back to it;
// none otherwise or when the whole text would pass 4,000 characters.
std::optional<QString> detectFollowUpReference(const AssistantFollowUpReference& receipt, const QString& message,
                                               const QString& lastReplyText, Instant lastReplyAt);

// The receipt of a turn that read exactly one user-visible module (by reference) with a name and a course
// name; none otherwise.
std::optional<AssistantFollowUpReference> collectModuleReceipts(const AssistantContextSnapshot& snapshot,
                                                                const QString& replyText, Instant at);
// The earlier receipt's module, carried over to a new reply.
AssistantFollowUpReference createModuleReceipt(const AssistantFollowUpReference& earlier, const QString& replyText,
                                               Instant at);

// The draft references, in order, as "待发送邮件草稿.md" (one) or "待发送邮件草稿合集.md" (more); none without
// drafts. AssistantServiceException "附加邮件草稿超过Kiwo可处理的文本附件上限。" above 262,144 bytes.
std::optional<AssistantOutgoingAttachment> buildDraftAttachment(const QList<AssistantMailReference>& references);

// The distinct message references (folder, uid validity, uid), the first eight, read through the mail tools
// without marking anything seen: the empty list without one, else the one result.
// AssistantServiceException "附加邮件的邮箱引用无效，请重新从邮件详情打开Kiwo。" for a folder name that is not
// one of the five, "附加邮件暂时无法读取，请刷新邮箱后重试。" when the result is unavailable.
QList<MailMessageKey> attachedMailKeys(const QList<AssistantMailReference>& references);
QCoro::Task<QList<AssistantToolResult>> readAttachedMails(AssistantMailTools& tools,
                                                          QList<AssistantMailReference> references);

}  // namespace zota
