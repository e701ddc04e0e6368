/*
 * Converts between a compose request, the form's fields and the draft that is handed on. On
 * opening, composeStartOf picks the starting fields and an editor snapshot from a draft, an
 * answered message or the request's own text. On the way out, buildComposeDraft takes the current
 * inputs, drops repeated recipients, adds the signature and, for a reply, the quoted message. The
 * signature block written on the way out carries a marker that is searched for when a draft is
 * reopened, so the writing and the stripping function must change together. The functions keep no
 * state between calls; the rest are small text rules shared by these two paths.
 */
#include "app/mail/screens/compose/compose_mail_values.h"

#include "app/base/errors.h"
#include "app/base/iso_time.h"
#include "app/mail/screens/compose/editor_html_sanitizer.h"
#include "app/mail/screens/compose/mail_quote_bodies.h"
#include "app/ui/text/mail_date_format.h"

#include <QRegularExpression>
#include <QSet>

namespace zota {
namespace {

bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

// The request's text when the assistant prepared the mail and gave one, else the draft's.
QString reviewedText(const ComposeRequest& request, const QString& requested, const QString& fromDraft) {
  // && binds tighter than ?:, so both conditions must hold for the requested text to win; an empty
  // requested text never blanks out what the draft holds.
  return request.assistantReview && !requested.isEmpty() ? requested : fromDraft;
}

}  // namespace

// A draft takes precedence over replyTo, and both over a new mail. Only the draft branch sets the
// uid pair, so a start without it did not come from a draft.
ComposeStart composeStartOf(const ComposeRequest& request) {
  ComposeStart start;
  ComposeFields& fields = start.fields;
  if (request.draft) {
    const MailMessageDetail& draft = *request.draft;
    // The engine's display stand-ins for a missing header open as empty fields.
    const QString recipients = draft.recipients == u"未解析到收件人" ? QString() : draft.recipients;
    const QString subject = draft.subject == u"(无主题)" ? QString() : draft.subject;
    fields.to = reviewedText(request, request.initialTo, recipients);
    fields.cc = draft.cc.value_or(QString());
    fields.bcc = draft.bcc.value_or(QString());
    fields.subject = reviewedText(request, request.initialSubject, subject);
    fields.plainText = reviewedText(request, request.initialText, draft.body);
    start.draftUid = draft.uid;
    start.draftUidValidity = draft.uidValidity;
    // Trimmed before the test, so a draft whose Cc and Bcc hold only spaces opens with those rows
    // folded.
    start.showCcBcc = !fields.cc.trimmed().isEmpty() || !fields.bcc.trimmed().isEmpty();
  } else if (request.replyTo) {
    const MailMessageDetail& answered = *request.replyTo;
    // For a reply, recipient and subject come from the answered message; the request's initialTo
    // and initialSubject are not read here, only its initialText.
    fields.to = replyAddressOf(answered.sender);
    if (request.replyAll)
      fields.cc = replyAllCcText(answered.recipients, answered.cc.value_or(QString()), answered.sender,
                                 request.account.address);
    start.showCcBcc = !fields.cc.isEmpty();
    fields.subject = replySubjectOf(answered.subject);
    fields.plainText = request.initialText;
  } else {
    fields.to = request.initialTo;
    fields.subject = request.initialSubject;
    fields.plainText = request.initialText;
  }

  // The draft's own HTML is skipped under assistantReview, because it would hide the reviewed text
  // chosen above. The signature block is cut out since composeHtmlBody appends one again; left in,
  // it would appear twice after a draft is reopened and saved.
  std::optional<QString> html;
  if (request.draft && !request.assistantReview && request.draft->htmlBody && !isBlank(*request.draft->htmlBody))
    html = stripSignatureBlock(*request.draft->htmlBody);
  else if (request.initialHtml && !isBlank(*request.initialHtml))
    html = request.initialHtml->trimmed();

  if (html) {
    const QString clean = sanitizeEditorHtml(*html);
    if (!clean.isEmpty()) {
      start.snapshot.html = clean;
      // The document node has no content of its own: in this snapshot the mail's content is
      // carried by html and text.
      start.snapshot.json = Json{{"type", "doc"}};
      start.snapshot.text = fields.plainText;
      return start;
    }
  }
  // Reached without any HTML, and also when sanitizing left nothing of it, so the plain text still
  // opens in the editor.
  start.snapshot = plainTextEditorSnapshot(fields.plainText);
  return start;
}

QString composeTitleOf(const ComposeRequest& request) {
  if (request.draft) return QStringLiteral("编辑草稿");
  if (request.replyTo) return QStringLiteral("回复邮件");
  return QStringLiteral("新建邮件");
}

QString replyAddressOf(const QString& sender) {
  const qsizetype open = sender.indexOf(QLatin1Char('<'));
  if (open >= 0) {
    const qsizetype close = sender.indexOf(QLatin1Char('>'), open + 1);
    if (close > open) return sender.mid(open + 1, close - open - 1).trimmed();
  }
  return sender.section(QLatin1Char(','), 0, 0).trimmed();
}

// The prefix test is case-sensitive: "Re: plan" stays as it is, while "RE: plan" becomes "Re: RE:
// plan". An empty subject is answered as "Re: (无主题)".
QString replySubjectOf(const QString& subject) {
  const QString shown = subject.isEmpty() ? QStringLiteral("(无主题)") : subject;
  if (shown.startsWith(QStringLiteral("Re:"))) return shown;
  return QStringLiteral("Re: ") + shown;
}

QString forwardSubjectOf(const QString& subject) {
  if (subject.startsWith(QStringLiteral("Fwd:"))) return subject;
  return QStringLiteral("Fwd: ") + subject;
}

QString escapeHtmlText(const QString& text) {
  QString out = text;
  // The ampersand has to go first; replaced last, it would turn a fresh "&lt;" into "&amp;lt;".
  // Quotes are left alone, so the result fits between tags, not inside an attribute value.
  out.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
  out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
  out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
  return out;
}

QString signatureDisplayName(const QString& senderName, const QString& accountAddress) {
  const QString name = senderName.trimmed();
  if (!name.isEmpty()) return name;
  return accountAddress.section(QLatin1Char('@'), 0, 0);
}

QString signatureHtmlBlock(ComposeSignature signature, const QString& displayName) {
  if (signature == ComposeSignature::none) return {};
  // Keep this block free of nested div elements: stripSignatureBlock stops at the first closing
  // div and would leave the remainder in the body.
  const QStringList lines = {
      QStringLiteral("<div data-zota-signature=\"v1\">"),
      QStringLiteral("  <hr style=\"border:0;border-top:1px solid #d7dee7;margin:22px 0 14px\">"),
      QStringLiteral("  <p style=\"margin:0;color:#6b7581;font-size:14px;font-weight:600\">佐塔大ZOTA</p>"),
      QStringLiteral("  <p style=\"margin:3px 0 0;font-size:14px;font-weight:600\">") + escapeHtmlText(displayName) +
          QStringLiteral("</p>"),
      QStringLiteral("  <p style=\"margin:3px 0 0;color:#7e8792;font-size:12px\">来自ZOTA.QX</p>"),
      QStringLiteral("</div>"),
  };
  return lines.join(QLatin1Char('\n'));
}

QString plainSignatureText(ComposeSignature signature, const QString& plainText, const QString& displayName) {
  if (signature == ComposeSignature::none) return plainText;
  // Trailing white space is dropped so the signature starts on the line right after the text.
  // Empty parts are skipped, so an empty body or name leaves no blank line. With no signature the
  // text is returned above untouched.
  QString body = plainText;
  while (!body.isEmpty() && body.back().isSpace()) body.chop(1);
  QStringList parts;
  for (const QString& part : {body, QStringLiteral("佐塔大ZOTA"), displayName, QStringLiteral("来自ZOTA.QX")})
    if (!part.isEmpty()) parts << part;
  return parts.join(QLatin1Char('\n'));
}

QString composeHtmlBody(const QString& editorHtml, ComposeSignature signature, const QString& displayName) {
  // Only the editor's part passes through the sanitizer; the signature is appended afterwards, so
  // its marker and inline styles stay as written.
  return sanitizeEditorHtml(editorHtml) + signatureHtmlBlock(signature, displayName);
}

QString replyQuoteDateText(const MailMessageDetail& message, const AppText& appText) {
  if (!message.date) return {};
  return mailDateFormat(appText, true).format(toCampusTime(*message.date));
}

QString quotedMessageHtml(const MailMessageDetail& message, const QString& composedBody, const AppText& appText) {
  // Any htmlBody that is present is used, even an empty one; the escaped plain body stands in only
  // when there is none.
  const QString quoted = message.htmlBody
                             ? sanitizeEditorHtml(*message.htmlBody)
                             : QStringLiteral("<pre>") + escapeHtmlText(message.body) + QStringLiteral("</pre>");
  const QStringList lines = {
      QStringLiteral("<hr style=\"border:none;border-top:1px solid #d0d0d0;margin:16px 0\">"),
      QStringLiteral("<div style=\"color:#666;font-size:0.9em;margin-bottom:8px;line-height:1.8\">"),
      QStringLiteral("  <b>发件人：</b>") + escapeHtmlText(message.sender) + QStringLiteral("<br>"),
      QStringLiteral("  <b>时 间：</b>") + replyQuoteDateText(message, appText) + QStringLiteral("<br>"),
      QStringLiteral("  <b>收件人：</b>") + escapeHtmlText(message.recipients) + QStringLiteral("<br>"),
      QStringLiteral("  <b>主 题：</b>") + escapeHtmlText(message.subject),
      QStringLiteral("</div>"),
      QStringLiteral("<blockquote style=\"margin:0;padding-left:12px;border-left:3px solid #ccc;color:#444\">"),
      QStringLiteral("  ") + quoted,
      QStringLiteral("</blockquote>"),
  };
  QString out = composedBody + QLatin1Char('\n');
  for (const QString& line : lines) out += line + QLatin1Char('\n');
  return out;
}

QString stripSignatureBlock(const QString& html) {
  // The lazy match ends at the first closing div, and the dot must match line breaks because
  // signatureHtmlBlock joins its lines with them. Only the first block found is removed.
  static const QRegularExpression block(
      QStringLiteral(R"(<div\s+[^>]*data-zota-signature\s*=\s*["']v1["'][^>]*>.*?</div>)"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch match = block.match(html);
  if (!match.hasMatch()) return html;
  QString out = html;
  out.remove(match.capturedStart(), match.capturedLength());
  return out;
}

QString attachmentFingerprint(const QList<ComposeAttachment>& attachments) {
  // Yields for example "a.pdf:1200|b.png:35". Order is part of the result, so moving an attachment
  // counts as a change in composeHasChanges.
  QStringList parts;
  for (const ComposeAttachment& attachment : attachments)
    parts << attachment.fileName + QLatin1Char(':') + QString::number(attachment.bytes.size());
  return parts.join(QLatin1Char('|'));
}

QString quoteExcerpt(const QString& body) {
  QString text = body;
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  text = text.trimmed();
  // The limit is measured after trimming; a longer text comes out as 203 characters, dots
  // included.
  if (text.size() > 200) return text.left(200) + QStringLiteral("...");
  return text;
}

QString composeRecipientsSummary(const QString& to, const QString& cc, const QString& bcc) {
  QStringList lines;
  if (!isBlank(to)) lines << QStringLiteral("收件人：") + to.trimmed();
  if (!isBlank(cc)) lines << QStringLiteral("抄送：") + cc.trimmed();
  if (!isBlank(bcc)) lines << QStringLiteral("密送：") + bcc.trimmed();
  return lines.join(QLatin1Char('\n'));
}

std::optional<AssistantMailReference> composeDraftReference(const ComposeFields& fields, ComposeSignature signature,
                                                            const QString& displayName) {
  AssistantMailReference reference;
  reference.kind = AssistantMailReferenceKind::draft;
  reference.recipients = composeRecipientsSummary(fields.to, fields.cc, fields.bcc);
  reference.subject = fields.subject.trimmed();
  reference.body = plainSignatureText(signature, fields.plainText, displayName).trimmed();
  // The limits are inclusive and apply to the finished texts, labels and signature included. A
  // body of 11990 characters with the signature and no name grows to 11990 + 1 + 7 + 1 + 9 = 12008
  // and gives no reference.
  if (reference.recipients.size() > 4000 || reference.subject.size() > 300 || reference.body.size() > 12000)
    return std::nullopt;
  return reference;
}

bool hasValidRecipients(const QString& to, const QString& cc, const QString& bcc) {
  try {
    if (parseAddressList(to).isEmpty()) return false;
    // The parsed lists are discarded: Cc and Bcc may hold no address, and are parsed only so that
    // malformed text throws.
    parseAddressList(cc);
    parseAddressList(bcc);
    return true;
  } catch (const FormatError&) {
    return false;
  }
}

namespace {

// The field's addresses not yet in `seen`, bare, joined by ", "; the trimmed text when it does not parse.
QString distinctAddresses(const QString& text, QSet<QString>& seen) {
  QList<RecipientAddress> parsed;
  try {
    parsed = parseAddressList(text);
  } catch (const FormatError&) {
    return text.trimmed();
  }
  QStringList kept;
  for (const RecipientAddress& address : parsed) {
    // Compared in lower case but kept as typed, so the first spelling is the one that remains.
    const QString key = address.address.toLower();
    if (seen.contains(key)) continue;
    seen.insert(key);
    kept << address.address;
  }
  return kept.join(QStringLiteral(", "));
}

std::optional<QString> noneWhenEmpty(QString text) {
  if (text.isEmpty()) return std::nullopt;
  return text;
}

}  // namespace

ComposeDraft buildComposeDraft(const ComposeDraftInputs& inputs) {
  ComposeDraft draft;
  QSet<QString> seen;
  draft.to = distinctAddresses(inputs.fields.to, seen);
  draft.cc = noneWhenEmpty(distinctAddresses(inputs.fields.cc, seen));
  draft.bcc = noneWhenEmpty(distinctAddresses(inputs.fields.bcc, seen));
  draft.subject = inputs.fields.subject.trimmed();
  draft.plainText = plainSignatureText(inputs.signature, inputs.fields.plainText, inputs.displayName);
  draft.attachments = inputs.attachments;
  const QString body = composeHtmlBody(inputs.editorHtml, inputs.signature, inputs.displayName);
  if (inputs.replyTo) {
    // A reply gets HTML even when nothing was typed, since the quote is always there; a mail that
    // is not a reply gets it only when the body is not blank.
    draft.html = quotedMessageHtml(*inputs.replyTo, body, inputs.appText);
    draft.inReplyTo = inputs.replyTo->messageId;
    draft.references = inputs.replyTo->messageId;
  } else if (!isBlank(body)) {
    draft.html = body;
  }
  return draft;
}

bool composeHasChanges(const ComposeBaseline& baseline, const ComposeFields& fields, const QString& html,
                       const QList<ComposeAttachment>& attachments, ComposeSignature signature) {
  // The HTML is compared as an exact string, so a difference in markup alone already counts as a
  // change.
  return baseline.fields != fields || baseline.html != html ||
         baseline.attachmentFingerprint != attachmentFingerprint(attachments) || baseline.signature != signature;
}

QString signaturePreferenceKey(const QString& address) {
  const QByteArray bytes = address.trimmed().toLower().toUtf8();
  return QStringLiteral("mail.compose.signature.v1.") +
         QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

QString signatureChoiceText(ComposeSignature signature) {
  return signature == ComposeSignature::zotaQx ? QStringLiteral("zota-qx") : QStringLiteral("none");
}

ComposeSignature signatureChoiceOf(const std::optional<QString>& text) {
  // Missing or unknown stored text reads as none. A further signature value needs a text in both
  // functions, otherwise it is stored as "none" and lost on reading.
  return text && *text == u"zota-qx" ? ComposeSignature::zotaQx : ComposeSignature::none;
}

}  // namespace zota
