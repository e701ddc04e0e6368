// The compose page's pure rules: how it starts from a request (field texts, the first editor snapshot),
// the signature in both forms, the reply quote, the draft it hands the engine, change detection against
// its baseline, and the small texts it shows. Pure; any thread.
#pragma once

#include "app/mail/screens/compose/compose_request.h"
#include "app/mail/screens/compose/compose_toolbar_values.h"
#include "app/mail/screens/compose/mail_editor_values.h"
#include "app/mail/sending/compose_draft.h"
#include "app/ui/app_state/assistant_item_reference.h"
#include "app/ui/text/app_text.h"

#include <QList>
#include <QString>

#include <optional>

namespace zota {

// The five texts the page's fields hold, exactly as typed.
struct ComposeFields {
  QString to;
  QString cc;
  QString bcc;
  QString subject;
  QString plainText;
  friend bool operator==(const ComposeFields&, const ComposeFields&) = default;
};

// What change detection compares against.
struct ComposeBaseline {
  ComposeFields fields;
  QString html;
  QString attachmentFingerprint;
  ComposeSignature signature = ComposeSignature::none;
  friend bool operator==(const ComposeBaseline&, const ComposeBaseline&) = default;
};

// Where a page starts from its request.
struct ComposeStart {
  ComposeFields fields;
  bool showCcBcc = false;
  std::optional<qint64> draftUid;
  std::optional<qint64> draftUidValidity;
  MailEditorSnapshot snapshot;
};
ComposeStart composeStartOf(const ComposeRequest& request);

// "编辑草稿", "回复邮件" or "新建邮件".
QString composeTitleOf(const ComposeRequest& request);

// The text between the first "<" and the next ">", trimmed; else the part before the first ",", trimmed.
QString replyAddressOf(const QString& sender);
// "Re: " before the subject unless it already begins with "Re:" (letter case counts); a blank subject is
// answered as "(无主题)".
QString replySubjectOf(const QString& subject);
// "Fwd: " before the subject unless it already begins with "Fwd:".
QString forwardSubjectOf(const QString& subject);

QString escapeHtmlText(const QString& text);
// The sender name trimmed, else the account address before its first "@".
QString signatureDisplayName(const QString& senderName, const QString& accountAddress);
QString signatureHtmlBlock(ComposeSignature signature, const QString& displayName);
QString plainSignatureText(ComposeSignature signature, const QString& plainText, const QString& displayName);
// The editor HTML sanitised, then the signature block (never sanitised, so its marker stays).
QString composeHtmlBody(const QString& editorHtml, ComposeSignature signature, const QString& displayName);
// The answered message's date in campus time with the full month, empty without a date.
QString replyQuoteDateText(const MailMessageDetail& message, const AppText& appText);
QString quotedMessageHtml(const MailMessageDetail& message, const QString& composedBody, const AppText& appText);
// The first signature block removed.
QString stripSignatureBlock(const QString& html);
// "name:size" per attachment joined by "|".
QString attachmentFingerprint(const QList<ComposeAttachment>& attachments);
// The body excerpt of the on-screen quote: line feeds as spaces, trimmed, at most 200 characters and "...".
QString quoteExcerpt(const QString& body);
// "收件人：…", "抄送：…", "密送：…" for the texts that are not blank, joined by line feeds.
QString composeRecipientsSummary(const QString& to, const QString& cc, const QString& bcc);

// The draft as the assistant is handed it: the recipients summary, the trimmed subject and the plain body
// with its signature, trimmed; none when the summary passes 4,000 characters, the subject 300 or the body
// 12,000.
std::optional<AssistantMailReference> composeDraftReference(const ComposeFields& fields, ComposeSignature signature,
                                                            const QString& displayName);

// To parses to at least one address and Cc and Bcc parse (blank ones count as empty).
bool hasValidRecipients(const QString& to, const QString& cc, const QString& bcc);

struct ComposeDraftInputs {
  ComposeFields fields;
  QString editorHtml;
  QList<ComposeAttachment> attachments;
  ComposeSignature signature = ComposeSignature::none;
  QString displayName;
  const MailMessageDetail* replyTo = nullptr;
  AppText appText;
};
ComposeDraft buildComposeDraft(const ComposeDraftInputs& inputs);

bool composeHasChanges(const ComposeBaseline& baseline, const ComposeFields& fields, const QString& html,
                       const QList<ComposeAttachment>& attachments, ComposeSignature signature);

// "mail.compose.signature.v1." and the padded URL-safe base64 of the trimmed, lower-cased address.
QString signaturePreferenceKey(const QString& address);
// "zota-qx" or "none"; reading, only "zota-qx" gives zotaQx.
QString signatureChoiceText(ComposeSignature signature);
ComposeSignature signatureChoiceOf(const std::optional<QString>& text);

}  // namespace zota
