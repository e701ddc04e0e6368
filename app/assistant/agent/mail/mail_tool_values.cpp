#include "app/assistant/agent/mail/mail_tool_values.h"

#include "app/base/bounded_text.h"
#include "app/base/build_settings.h"
#include "app/base/enum_text.h"
#include "app/base/json_writers.h"
#include "app/base/mailbox_text.h"
#include "app/base/sha256.h"
#include "app/ui/sender_brand/sender_brand.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace zota {

namespace {

[[noreturn]] void refuseArguments(const char16_t* text) { throw AssistantToolArgumentException(QString::fromUtf16(text)); }
[[noreturn]] void refuseMail(const char16_t* text) { throw AssistantMailToolException(QString::fromUtf16(text)); }

constexpr const char16_t* kSearchArgumentsInvalid = u"Kiwo邮件搜索参数无效。";
constexpr const char16_t* kFolderInvalid = u"Kiwo邮件文件夹参数无效。";
constexpr const char16_t* kReadArgumentsInvalid = u"Kiwo邮件读取参数无效。";

const QSet<QString>& searchKeys() {
  static const QSet<QString> keys{
      QStringLiteral("protocol_version"), QStringLiteral("query"),         QStringLiteral("sender"),
      QStringLiteral("folders"),          QStringLiteral("lookback_days"), QStringLiteral("official_senders_only"),
      QStringLiteral("limit"),            QStringLiteral("include_body"),  QStringLiteral("cursor"),
      QStringLiteral("search_scope")};
  return keys;
}

std::optional<MailFolder> folderNamed(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return enumFromValueName<MailFolder>(qStringOf(value.get<std::string>()));
}

template <typename Check>
const Json* member(const Json& object, const char* key, Check valid, const char16_t* refusal) {
  const auto found = object.find(key);
  if (found == object.end()) return nullptr;
  if (!valid(*found)) refuseArguments(refusal);
  return &*found;
}

bool isText(const Json& value) { return value.is_string(); }
bool isBool(const Json& value) { return value.is_boolean(); }
bool isInt(const Json& value) { return jsonInt64(value).has_value(); }

QString textOf(const Json* value, const QString& fallback = QString()) {
  return value ? qStringOf(value->get<std::string>()) : fallback;
}

}  // namespace

MailSearchArgs parseFindMailMessagesArgs(const Json& arguments) {
  if (!arguments.is_object()) refuseArguments(kSearchArgumentsInvalid);
  for (auto it = arguments.begin(); it != arguments.end(); ++it) {
    if (!searchKeys().contains(qStringOf(it.key()))) refuseArguments(kSearchArgumentsInvalid);
  }
  MailSearchArgs args;
  args.query = textOf(member(arguments, "query", isText, kSearchArgumentsInvalid));
  args.sender = textOf(member(arguments, "sender", isText, kSearchArgumentsInvalid));
  if (const Json* days = member(arguments, "lookback_days", isInt, kSearchArgumentsInvalid)) args.lookbackDays = *jsonInt64(*days);
  if (const Json* limit = member(arguments, "limit", isInt, kSearchArgumentsInvalid)) args.limit = *jsonInt64(*limit);
  if (const Json* official = member(arguments, "official_senders_only", isBool, kSearchArgumentsInvalid))
    args.officialSendersOnly = official->get<bool>();
  if (const Json* body = member(arguments, "include_body", isBool, kSearchArgumentsInvalid)) args.includeBody = body->get<bool>();
  args.cursor = textOf(member(arguments, "cursor", isText, kSearchArgumentsInvalid));
  args.searchScope = textOf(member(arguments, "search_scope", isText, kSearchArgumentsInvalid), QStringLiteral("all"));
  if (const Json* folders = member(arguments, "folders", [](const Json& v) { return v.is_array(); }, kSearchArgumentsInvalid)) {
    for (const Json& folder : *folders) {
      if (!folder.is_string()) refuseArguments(kSearchArgumentsInvalid);
    }
    args.folders.clear();
    for (const Json& folder : *folders) {
      const std::optional<MailFolder> named = folderNamed(folder);
      if (!named) refuseArguments(kFolderInvalid);
      args.folders.push_back(*named);
    }
  }
  return args;
}

QList<MailMessageKey> parseReadMailMessagesArgs(const Json& arguments) {
  if (!arguments.is_object()) refuseArguments(kReadArgumentsInvalid);
  for (auto it = arguments.begin(); it != arguments.end(); ++it) {
    if (it.key() != "messages" && it.key() != "body_offset" && it.key() != "protocol_version")
      refuseArguments(kReadArgumentsInvalid);
  }
  const auto messages = arguments.find("messages");
  if (messages == arguments.end() || !messages->is_array()) refuseArguments(kReadArgumentsInvalid);
  if (const auto offset = arguments.find("body_offset"); offset != arguments.end()) {
    const std::optional<qint64> value = jsonInt64(*offset);
    if (!value || *value < 0) refuseArguments(u"邮件续读位置无效。");
  }
  if (messages->empty() || messages->size() > std::size_t(kMailReadBatch))
    refuseArguments(u"Kiwo单批可读取一至八封邮件，请分批读取更多邮件。");
  QList<MailMessageKey> keys;
  QSet<QString> seen;
  for (const Json& entry : *messages) {
    if (!entry.is_object()) refuseArguments(kReadArgumentsInvalid);
    for (auto it = entry.begin(); it != entry.end(); ++it) {
      if (it.key() != "folder" && it.key() != "mailbox_uid_validity" && it.key() != "uid") refuseArguments(kReadArgumentsInvalid);
    }
    const auto folder = entry.find("folder");
    const auto validity = entry.find("mailbox_uid_validity");
    const auto uid = entry.find("uid");
    if (folder == entry.end() || validity == entry.end() || uid == entry.end() || !folder->is_string())
      refuseArguments(kReadArgumentsInvalid);
    const std::optional<qint64> validityValue = jsonInt64(*validity);
    const std::optional<qint64> uidValue = jsonInt64(*uid);
    if (!validityValue || *validityValue < 1 || !uidValue || *uidValue < 1) refuseArguments(kReadArgumentsInvalid);
    const std::optional<MailFolder> named = folderNamed(*folder);
    if (!named) refuseArguments(kFolderInvalid);
    const MailMessageKey key{*named, *uidValue, *validityValue};
    if (seen.contains(mailKeyText(key))) refuseArguments(u"Kiwo邮件读取参数包含重复邮件。");
    seen.insert(mailKeyText(key));
    keys.push_back(key);
  }
  return keys;
}

void validateMailSearchArgs(const MailSearchArgs& args) {
  const bool foldersValid = !args.folders.isEmpty() && args.folders.size() <= 5 &&
                            QSet<MailFolder>(args.folders.begin(), args.folders.end()).size() == args.folders.size();
  const bool valid = args.query.trimmed().size() <= 300 && args.sender.trimmed().size() <= 254 && foldersValid &&
                     args.lookbackDays >= 0 && args.lookbackDays <= 36'500 && args.limit >= 1 && args.limit <= 8 &&
                     (args.searchScope == QLatin1String("all") || args.searchScope == QLatin1String("metadata") ||
                      args.searchScope == QLatin1String("body")) &&
                     args.cursor.size() <= 160;
  if (!valid) refuseMail(kSearchArgumentsInvalid);
}

QString mailKeyText(MailFolder folder, qint64 uidValidity, qint64 uid) {
  return enumValueName(folder) + u':' + QString::number(uidValidity) + u':' + QString::number(uid);
}

QString mailKeyText(const MailMessageKey& key) { return mailKeyText(key.folder, key.uidValidity, key.uid); }

QString mailResultKey(const QString& kind, const Json& value) {
  return QStringLiteral("mail-") + kind + u':' + sha256Hex(toJsonBytes(value));
}

QString mailSearchFingerprint(const MailSearchArgs& args) {
  Json value = Json::object();
  value["query"] = jsonOf(args.query.trimmed().toLower());
  value["sender"] = jsonOf(args.sender.trimmed().toLower());
  Json folders = Json::array();
  for (const MailFolder folder : args.folders) folders.push_back(jsonOf(enumValueName(folder)));
  value["folders"] = std::move(folders);
  value["lookback_days"] = args.lookbackDays;
  value["official_senders_only"] = args.officialSendersOnly;
  value["limit"] = args.limit;
  value["include_body"] = args.includeBody;
  value["search_scope"] = jsonOf(args.searchScope);
  return mailResultKey(QStringLiteral("search"), value);
}

bool isOfficialSender(const QString& address) {
  static const QString domain = buildSettingText(BuildSetting::universityMailDomain).trimmed().toLower();
  static const QString studentHost = studentMailHostSetting(domain);
  const QString normalized = address.trimmed().toLower();
  if (domain.isEmpty()) return false;
  return normalized.endsWith(u'@' + domain) && !normalized.endsWith(u'@' + studentHost);
}

bool mailQueryMatches(const QString& text, const QString& query) {
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  const QStringList pieces = query.trimmed().toLower().split(spaces, Qt::SkipEmptyParts);
  const QString haystack = text.toLower();
  return std::all_of(pieces.begin(), pieces.end(), [&](const QString& piece) { return haystack.contains(piece); });
}

bool matchesMailSearchFilters(const MailMessageSummary& summary, const MailSearchArgs& args) {
  const MailboxText sender = splitMailSender(summary.sender);
  const QString wanted = args.sender.trimmed().toLower();
  if (!wanted.isEmpty() && !(sender.displayName + u' ' + sender.address).toLower().contains(wanted)) return false;
  if (args.officialSendersOnly && !isOfficialSender(sender.address)) return false;
  return true;
}

QList<AssistantMailAttachmentContext> assistantMailAttachments(const MailMessageDetail& detail) {
  QList<AssistantMailAttachmentContext> listed;
  for (const MailAttachmentInfo& attachment : detail.attachments) {
    const QString partId = attachment.partId.value_or(QString()).trimmed();
    const QString name = attachment.name.trimmed();
    if (partId.isEmpty() || name.isEmpty()) continue;
    listed.push_back({truncateText(partId, 160), truncateText(name, 255),
                      std::clamp<qint64>(attachment.size, 0, 2'147'483'647),
                      truncateText(attachment.mimeType.trimmed(), 160)});
    if (listed.size() == 16) break;
  }
  return listed;
}

namespace {

void fillParties(AssistantMailMessage& message, const QString& sender, const QString& subject) {
  const MailboxText split = splitMailSender(sender);
  message.senderName = truncateText(split.displayName, 160);
  message.senderEmail = truncateText(split.address, 254);
  message.subject = truncateText(subject, 300);
}

qsizetype utf8Length(char32_t codePoint) {
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  if (codePoint < 0x10000) return 3;
  return 4;
}

}  // namespace

AssistantMailMessage buildAssistantMailMessage(const MailMessageDetail& detail, qint64 budget, qint64 bodyOffset) {
  budget = std::clamp<qint64>(budget, 0, kMailBodyBudget);
  const QString body = detail.body.trimmed();
  const qint64 total = body.size();
  const bool offsetValid = body.isEmpty() ? bodyOffset == 0
                                          : bodyOffset >= 0 && bodyOffset < total && !body.at(bodyOffset).isLowSurrogate();
  if (!offsetValid) refuseMail(u"邮件正文读取位置无效，请使用上次返回的续读位置。");

  qint64 end = bodyOffset;
  qint64 bytes = 0;
  while (end < total) {
    const QChar unit = body.at(end);
    const bool pair = unit.isHighSurrogate() && end + 1 < total && body.at(end + 1).isLowSurrogate();
    const char32_t codePoint = pair ? QChar::surrogateToUcs4(unit, body.at(end + 1)) : char32_t(unit.unicode());
    // A lone surrogate is written as U+FFFD, three bytes.
    const qsizetype length = unit.isSurrogate() && !pair ? 3 : utf8Length(codePoint);
    if (bytes + length > budget) break;
    bytes += length;
    end += pair ? 2 : 1;
  }

  AssistantMailMessage message;
  message.uid = detail.uid;
  message.folder = enumValueName(detail.folder);
  message.mailboxUidValidity = detail.uidValidity.value_or(0);
  fillParties(message, detail.sender, detail.subject);
  message.recipients = truncateText(detail.recipients, 1000);
  message.cc = truncateText(detail.cc.value_or(QString()), 1000);
  message.receivedAt = detail.date;
  message.bodyText = body.mid(bodyOffset, end - bodyOffset);
  message.bodyOffset = bodyOffset;
  message.totalBodyCharacters = total;
  if (end < total) message.nextBodyOffset = end;
  if (!body.isEmpty()) {
    message.contentState = bodyOffset > 0 || end < total ? QStringLiteral("truncated") : QStringLiteral("complete");
  } else if (detail.htmlBody && !detail.htmlBody->trimmed().isEmpty()) {
    message.contentState = QStringLiteral("parse_failed");
  } else if (!detail.attachments.isEmpty()) {
    message.contentState = QStringLiteral("attachment_only");
  } else {
    message.contentState = QStringLiteral("empty");
  }
  message.attachments = assistantMailAttachments(detail);
  return message;
}

AssistantMailMessage metadataOnlyMailMessage(const MailMessageSummary& summary, const QString& state) {
  AssistantMailMessage message;
  message.uid = summary.uid;
  message.folder = enumValueName(summary.folder);
  message.mailboxUidValidity = summary.uidValidity.value_or(0);
  fillParties(message, summary.sender, summary.subject);
  message.receivedAt = summary.date;
  message.contentState = state;
  return message;
}

}  // namespace zota
