/*
 * Turns radar items into stored JSON and back, and derives the request ids, labels, summaries and
 * pending items that go with them. On reading, a text, number, list or map of the wrong type
 * throws FormatError, while an absent optional field, an unknown enum name or an unreadable
 * optional time falls back to a default. radarItemFromJson also applies the recall and mass-mail
 * rules, so a loaded item can be written back as different JSON. The small helpers hold the type
 * rules, and the item functions choose among them.
 */
#include "app/mail/radar/mail_radar_item.h"

#include "app/assistant/service/assistant_json_fields.h"
#include "app/base/errors.h"
#include "app/base/iso_time.h"
#include "app/base/sha256.h"
#include "app/base/uuid_text.h"
#include "app/mail/radar/mail_text_heuristics.h"

#include <string_view>

namespace zota {
namespace {

// The two limits act differently: reference hashes past the 32nd are still checked for their type
// and then dropped, while reading of suggestions ends at the third.
constexpr int kMaxReferenceHashes = 32;
constexpr int kMaxMemorySuggestions = 3;

// Being noreturn, it lets callers use the checked pointer right after the test. The length is
// passed along because a string_view need not end in a nul; for "uid" the message is "Invalid
// radar item: uid".
[[noreturn]] void rejectField(std::string_view key) {
  throw FormatError(QStringLiteral("Invalid radar item: ") + QString::fromLatin1(key.data(), qsizetype(key.size())));
}

// The member, or null when it is absent or JSON null: both read as the field's default.
const Json* presentField(const Json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

QString textField(const Json& object, std::string_view key, const QString& fallback = {}) {
  const Json* value = presentField(object, key);
  if (!value) return fallback;
  if (!value->is_string()) rejectField(key);
  return qStringOf(value->get_ref<const std::string&>());
}

// Flags are the lenient exception to the type rule: anything but a JSON true reads as false, the
// text "true" and the number 1 included, and nothing is thrown.
bool isTrue(const Json& object, std::string_view key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

qint64 requiredInteger(const Json& object, std::string_view key) {
  const Json* value = presentField(object, key);
  if (!value) rejectField(key);
  const std::optional<qint64> number = jsonInt64(*value);
  if (!number) rejectField(key);
  return *number;
}

// Absent, of the wrong type and unparsable all end in the same error. The parser's own FormatError
// is replaced by one that names the field.
Instant requiredTime(const Json& object, std::string_view key) {
  const Json* value = presentField(object, key);
  if (!value || !value->is_string()) rejectField(key);
  try {
    return parseIsoInstantOrLocal(qStringOf(value->get_ref<const std::string&>()));
  } catch (const FormatError&) {
    rejectField(key);
  }
}

// Lenient about the content only: a text that is no time gives none, but a number in its place
// still throws.
std::optional<Instant> lenientTime(const Json& object, std::string_view key) {
  const Json* value = presentField(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) rejectField(key);
  return parseIsoInstantTolerant(qStringOf(value->get_ref<const std::string&>()));
}

// A name the enum does not know gives the fallback, so one odd value does not cost the whole item.
// A value that is not a text does throw.
template <typename E>
E enumField(const Json& object, std::string_view key, E fallback) {
  const Json* value = presentField(object, key);
  if (!value) return fallback;
  if (!value->is_string()) rejectField(key);
  return enumFromValueName<E>(qStringOf(value->get_ref<const std::string&>())).value_or(fallback);
}

// A negative limit means no limit. With a limit of 32 and 40 elements the first 32 are kept, yet a
// number at place 40 still rejects the field.
QStringList textListField(const Json& object, std::string_view key, qsizetype limit = -1) {
  const Json* value = presentField(object, key);
  QStringList texts;
  if (!value) return texts;
  if (!value->is_array()) rejectField(key);
  for (const Json& element : *value) {
    if (!element.is_string()) rejectField(key);
    if (limit < 0 || texts.size() < limit) texts.append(qStringOf(element.get_ref<const std::string&>()));
  }
  return texts;
}

// Checks the list itself only; each caller checks the elements. Null stands for an absent list, so
// callers skip their loop.
const Json* listField(const Json& object, std::string_view key) {
  const Json* value = presentField(object, key);
  if (value && !value->is_array()) rejectField(key);
  return value;
}

// Values that are not texts are kept in their JSON text ("1", "true").
QString textOfAnyValue(const Json& value) {
  if (value.is_string()) return qStringOf(value.get_ref<const std::string&>());
  return QString::fromUtf8(toJsonBytes(value));
}

RadarTextMap textMapField(const Json& object, std::string_view key) {
  const Json* value = presentField(object, key);
  RadarTextMap map;
  if (!value) return map;
  if (!value->is_object()) rejectField(key);
  for (auto it = value->begin(); it != value->end(); ++it) map.append({qStringOf(it.key()), textOfAnyValue(it.value())});
  return map;
}

// With timeValues each value is rewritten in the stored time form; otherwise it is written as it
// is.
Json textMapToJson(const RadarTextMap& map, bool timeValues) {
  Json object = Json::object();
  for (const auto& [key, value] : map) {
    object[utf8Of(key)] = jsonOf(timeValues ? radarStoredTimeText(value) : value);
  }
  return object;
}

Json optionalTimeJson(const std::optional<Instant>& time) { return time ? jsonOf(*time) : Json(nullptr); }

// An unknown or missing precision becomes the empty text, which is not the same as the stored
// value "none".
QString deadlinePrecisionOf(const QString& stored) {
  if (stored == u"none" || stored == u"date" || stored == u"datetime") return stored;
  return {};
}

QString bodyCoverageOf(const QString& stored) {
  if (stored == u"complete" || stored == u"partial") return stored;
  return QStringLiteral("unknown");
}

template <typename E>
Json enumJson(E value) {
  return jsonOf(enumValueName(value));
}

}  // namespace

// Compares keys exactly, case included, and returns the first match. An entry with an empty value
// is still found, unlike a missing key.
std::optional<QString> radarTextMapValue(const RadarTextMap& map, QStringView key) {
  for (const auto& [entryKey, value] : map) {
    if (entryKey == key) return value;
  }
  return std::nullopt;
}

// Gives times one form with milliseconds, so that equal instants written differently become equal
// texts. A text that cannot be read as a time is returned untouched rather than lost.
QString radarStoredTimeText(const QString& text) {
  const std::optional<Instant> time = parseIsoInstantTolerant(text);
  return time ? formatIsoInstantMilliseconds(*time) : text;
}

Json actionLinkToJson(const MailRadarActionLink& link) {
  Json json = Json::object();
  json["label"] = jsonOf(link.label);
  json["source_index"] = link.sourceIndex;
  return json;
}

// Checks types only. A missing label or index keeps its default here, and radarItemFromJson
// decides whether the link is usable.
MailRadarActionLink actionLinkFromJson(const Json& json) {
  if (!json.is_object()) rejectField("action_links");
  MailRadarActionLink link;
  link.label = textField(json, "label");
  if (const Json* index = presentField(json, "source_index")) {
    const std::optional<qint64> number = jsonInt64(*index);
    if (!number) rejectField("source_index");
    link.sourceIndex = *number;
  }
  return link;
}

Json toolUseToJson(const MailRadarToolUse& toolUse) {
  Json json = Json::object();
  json["name"] = jsonOf(toolUse.name);
  json["status"] = jsonOf(toolUse.status);
  json["query"] = jsonOf(toolUse.query);
  return json;
}

MailRadarToolUse toolUseFromJson(const Json& json) {
  if (!json.is_object()) rejectField("tool_uses");
  return {textField(json, "name"), textField(json, "status"), textField(json, "query")};
}

Json radarItemToJson(const MailRadarItem& item) {
  Json json = Json::object();
  json["source_folder"] = enumJson(item.sourceFolder);
  json["membership"] = enumJson(item.membership);
  json["original_is_seen"] = item.originalIsSeen;
  // The completed flag wins over the task status, so a completed item is never written with
  // another status beside it.
  json["task_status"] = item.completed ? jsonOf(u"completed") : enumJson(item.taskStatus);
  // An absent time is written as null, which the reader treats like a missing member.
  json["snoozed_until"] = optionalTimeJson(item.snoozedUntil);
  json["deadline_at"] = optionalTimeJson(item.deadlineAt);
  json["deadline_evidence"] = jsonOf(item.deadlineEvidence);
  json["deadline_precision"] = jsonOf(item.deadlinePrecision);
  json["body_coverage"] = jsonOf(item.bodyCoverage);
  json["attachment_coverage"] = textMapToJson(item.attachmentCoverage, false);
  json["message_hash"] = jsonOf(item.messageHash);
  json["reference_hashes"] = jsonOf(item.referenceHashes);
  json["user_field_times"] = textMapToJson(item.userFieldTimes, true);
  json["key"] = jsonOf(item.key);
  json["uid"] = item.uid;
  json["mailbox_uid_validity"] = item.mailboxUidValidity;
  json["subject"] = jsonOf(item.subject);
  json["sender"] = jsonOf(item.sender);
  json["recipients"] = jsonOf(item.recipients);
  json["received_at"] = jsonOf(item.receivedAt);
  json["summary_zh"] = jsonOf(item.summaryZh);
  json["translation_zh"] = jsonOf(item.translationZh);
  json["priority"] = enumJson(item.priority);
  json["category"] = enumJson(item.category);
  json["sender_role"] = enumJson(item.senderRole);
  json["action_zh"] = jsonOf(item.actionZh);
  Json links = Json::array();
  for (const MailRadarActionLink& link : item.actionLinks) links.push_back(actionLinkToJson(link));
  json["action_links"] = std::move(links);
  json["deadline_text"] = jsonOf(item.deadlineText);
  json["related_thread_key"] = jsonOf(item.relatedThreadKey);
  json["attachment_notes"] = jsonOf(item.attachmentNotes);
  json["analyzed_at"] = jsonOf(item.analyzedAt);
  // An item without an update time is written with its analysis time, so after a round trip
  // updatedAt is set.
  json["updated_at"] = jsonOf(item.updatedAt.value_or(item.analyzedAt));
  json["completed"] = item.completed;
  json["user_corrected_category"] = item.userCorrectedCategory;
  json["is_recall_notice"] = item.isRecallNotice;
  json["has_inline_images"] = item.hasInlineImages;
  json["has_source_attachments"] = item.hasSourceAttachments;
  json["is_unread"] = item.isUnread;
  json["analysis_pending"] = item.analysisPending;
  json["analysis_request_id"] = jsonOf(item.analysisRequestId);
  Json tools = Json::array();
  for (const MailRadarToolUse& toolUse : item.toolUses) tools.push_back(toolUseToJson(toolUse));
  json["tool_uses"] = std::move(tools);
  Json memories = Json::array();
  for (const AssistantMemorySuggestion& suggestion : item.memorySuggestions) {
    memories.push_back(memorySuggestionToJson(suggestion));
  }
  json["memory_suggestions"] = std::move(memories);
  json["analysis_language_tag"] = jsonOf(item.analysisLanguageTag);
  json["analysis_contract_version"] = jsonOf(item.analysisContractVersion);
  return json;
}

QByteArray radarItemText(const MailRadarItem& item) { return toJsonBytes(radarItemToJson(item)); }

// Either returns a whole item or throws; no partly filled item gets out. Required are key, uid,
// mailbox_uid_validity, received_at and analyzed_at.
MailRadarItem radarItemFromJson(const Json& json) {
  if (!json.is_object()) throw FormatError(QStringLiteral("Invalid radar item"));
  MailRadarItem item;
  // The order matters: the recall and mass-mail tests read the stored texts before any field is replaced,
  // and the image notes decide has_inline_images before they are dropped.
  item.subject = textField(json, "subject");
  item.sender = textField(json, "sender");
  item.summaryZh = textField(json, "summary_zh");
  item.userCorrectedCategory = isTrue(json, "user_corrected_category");
  // The flag or the subject is enough, so an item stored without the flag is still recognised by
  // its subject.
  const bool recall = isTrue(json, "is_recall_notice") || isRecallNotice(item.subject);
  const bool massMail = isMassMail(item.summaryZh, item.sender, item.subject);
  const QStringList notes = textListField(json, "attachment_notes");
  bool hasImageNote = false;
  QStringList otherNotes;
  for (const QString& note : notes) {
    // Image notes are taken out of the list, and their presence lives on only in hasInlineImages.
    if (isImageAttachmentNote(note)) {
      hasImageNote = true;
    } else {
      otherNotes.append(note);
    }
  }
  item.hasInlineImages = isTrue(json, "has_inline_images") || hasImageNote;

  item.sourceFolder = enumField(json, "source_folder", MailFolder::inbox);
  item.membership = enumField(json, "membership", MailRadarMembership::automatic);
  item.taskStatus = enumField(json, "task_status", MailRadarTaskStatus::pending);
  item.senderRole = enumField(json, "sender_role", MailRadarSenderRole::unknown);
  const auto priority = enumField(json, "priority", MailRadarPriority::normal);
  const auto category = enumField(json, "category", MailRadarCategory::notice);
  // Without original_is_seen the completed flag stands in for it. A member that is present but not
  // a JSON true, null included, reads as false and does not fall back.
  item.originalIsSeen = json.contains("original_is_seen") ? isTrue(json, "original_is_seen") : isTrue(json, "completed");
  // Mass mail always gets normal priority, but a category the user corrected is kept. Stored as
  // urgent and action, it loads as normal and notice, or as normal and action with
  // user_corrected_category set.
  item.priority = massMail ? MailRadarPriority::normal : priority;
  item.category = massMail && !item.userCorrectedCategory ? MailRadarCategory::notice : category;

  // A recalled mail keeps none of its analysis: the summary is replaced, and translation, action,
  // links, deadline text and attachment notes stay empty. The fields below this block are read as
  // for any other item.
  if (recall) {
    item.summaryZh = QString::fromUtf16(kRadarRecalledSummary);
    item.hasInlineImages = false;
    // The stored texts still have to be of the right type.
    textField(json, "translation_zh");
    textField(json, "action_zh");
    textField(json, "deadline_text");
    listField(json, "action_links");
  } else {
    item.translationZh = textField(json, "translation_zh");
    item.actionZh = textField(json, "action_zh");
    if (const Json* links = listField(json, "action_links")) {
      for (const Json& element : *links) {
        MailRadarActionLink link = actionLinkFromJson(element);
        // Source indexes count from 1, so a missing or zero index means there is nothing to open.
        // Such links, and those without a label, are dropped without rejecting the item.
        if (!link.label.isEmpty() && link.sourceIndex >= 1) item.actionLinks.append(std::move(link));
      }
    }
    item.deadlineText = withTimeZoneNote(textField(json, "deadline_text"));
    item.attachmentNotes = otherNotes;
  }
  item.isRecallNotice = recall;

  item.snoozedUntil = lenientTime(json, "snoozed_until");
  item.deadlineAt = lenientTime(json, "deadline_at");
  item.deadlineEvidence = textField(json, "deadline_evidence");
  item.deadlinePrecision = deadlinePrecisionOf(textField(json, "deadline_precision"));
  item.bodyCoverage = bodyCoverageOf(textField(json, "body_coverage"));
  item.attachmentCoverage = textMapField(json, "attachment_coverage");
  item.messageHash = textField(json, "message_hash");
  item.referenceHashes = textListField(json, "reference_hashes", kMaxReferenceHashes);
  item.userFieldTimes = textMapField(json, "user_field_times");
  for (auto& entry : item.userFieldTimes) entry.second = radarStoredTimeText(entry.second);
  item.key = textField(json, "key");
  // textField has already refused a wrong type; this refuses an absent or null key, which would
  // otherwise pass as an empty text.
  if (!presentField(json, "key")) rejectField("key");
  item.uid = requiredInteger(json, "uid");
  item.mailboxUidValidity = requiredInteger(json, "mailbox_uid_validity");
  item.recipients = textField(json, "recipients");
  item.receivedAt = requiredTime(json, "received_at");
  item.relatedThreadKey = textField(json, "related_thread_key");
  item.analyzedAt = requiredTime(json, "analyzed_at");
  item.updatedAt = lenientTime(json, "updated_at");
  item.completed = isTrue(json, "completed");
  item.hasSourceAttachments = isTrue(json, "has_source_attachments");
  item.isUnread = isTrue(json, "is_unread");
  item.analysisPending = isTrue(json, "analysis_pending");
  item.analysisRequestId = textField(json, "analysis_request_id");
  if (const Json* tools = listField(json, "tool_uses")) {
    for (const Json& element : *tools) {
      MailRadarToolUse toolUse = toolUseFromJson(element);
      // A tool use needs a name and a status to be kept; the query may be empty.
      if (!toolUse.name.isEmpty() && !toolUse.status.isEmpty()) item.toolUses.append(std::move(toolUse));
    }
  }
  if (const Json* memories = listField(json, "memory_suggestions")) {
    for (const Json& element : *memories) {
      // Stops before the fourth element is looked at, so a malformed one there does no harm. Among
      // the first three it rejects the whole item, and the assistant's error type is turned into
      // the FormatError that callers get for other fields.
      if (item.memorySuggestions.size() == kMaxMemorySuggestions) break;
      try {
        item.memorySuggestions.append(memorySuggestionFromJson(element));
      } catch (const AssistantTypeError&) {
        rejectField("memory_suggestions");
      }
    }
  }
  item.analysisLanguageTag = normalizeRadarLanguageTag(textField(json, "analysis_language_tag"));
  item.analysisContractVersion = textField(json, "analysis_contract_version");
  return item;
}

// An unset change keeps the old value, so this cannot say "clear it" for an optional field; the
// snooze time is the one exception below. completed and taskStatus are copied separately, and
// setting one does not move the other.
MailRadarItem radarItemCopyWith(const MailRadarItem& item, const MailRadarItemChanges& changes) {
  MailRadarItem copy = item;
  if (changes.membership) copy.membership = *changes.membership;
  if (changes.originalIsSeen) copy.originalIsSeen = *changes.originalIsSeen;
  if (changes.category) copy.category = *changes.category;
  if (changes.taskStatus) copy.taskStatus = *changes.taskStatus;
  // A snooze time belongs to the snoozed status only. Changing the status to pending clears it,
  // even when the same changes carry a new time.
  if (changes.taskStatus && *changes.taskStatus != MailRadarTaskStatus::snoozed) {
    copy.snoozedUntil.reset();
  } else if (changes.snoozedUntil) {
    copy.snoozedUntil = changes.snoozedUntil;
  }
  if (changes.updatedAt) copy.updatedAt = changes.updatedAt;
  if (changes.userFieldTimes) copy.userFieldTimes = *changes.userFieldTimes;
  if (changes.userCorrectedCategory) copy.userCorrectedCategory = *changes.userCorrectedCategory;
  if (changes.completed) copy.completed = *changes.completed;
  if (changes.isUnread) copy.isUnread = *changes.isUnread;
  if (changes.analysisPending) copy.analysisPending = *changes.analysisPending;
  if (changes.analysisRequestId) copy.analysisRequestId = *changes.analysisRequestId;
  if (changes.memorySuggestions) copy.memorySuggestions = *changes.memorySuggestions;
  if (changes.analysisLanguageTag) copy.analysisLanguageTag = *changes.analysisLanguageTag;
  if (changes.analysisContractVersion) copy.analysisContractVersion = *changes.analysisContractVersion;
  return copy;
}

// The same mail, account, language and contract version always give the same id, so a repeated
// request can be recognised. Account " Bob@x", validity 7 and uid 12 in the inbox join as bob, 7,
// 12, language tag and version, with nul between them. The separators keep 1 and 23 apart from 12
// and 3. Any change in the order or the parts changes the ids.
QString radarAnalysisRequestId(MailFolder folder, qint64 uidValidity, QStringView languageTag, qint64 uid,
                               QStringView account) {
  QString local = account.trimmed().toString().toLower();
  // Which "@" counts is the first one; account texts hold at most one.
  if (const qsizetype at = local.indexOf(u'@'); at > 0) local.truncate(at);
  const QChar nul(u'\0');
  QString material = local + nul;
  // The inbox adds no folder part; any other folder puts its name after the account, so equal uids
  // in two folders get different ids.
  if (folder != MailFolder::inbox) material += enumValueName(folder) + nul;
  material += QString::number(uidValidity) + nul + QString::number(uid) + nul + normalizeRadarLanguageTag(languageTag) +
              nul + QLatin1String(kRadarAnalysisContractVersion);
  // The first 16 of the 32 hash bytes become the UUID. The next two lines set the version 4 and
  // variant bits: 0xAB turns into 0x4B in byte 6, and 0xFF into 0xBF in byte 8.
  QByteArray bytes = sha256(material.toUtf8()).left(16);
  bytes[6] = char((quint8(bytes[6]) & 0x0F) | 0x40);
  bytes[8] = char((quint8(bytes[8]) & 0x3F) | 0x80);
  return formatUuid(bytes);
}

QString mailRadarPriorityLabel(MailRadarPriority priority) {
  switch (priority) {
    case MailRadarPriority::urgent: return QStringLiteral("紧急");
    case MailRadarPriority::high: return QStringLiteral("重要");
    case MailRadarPriority::normal: return QStringLiteral("普通");
    case MailRadarPriority::low: return QStringLiteral("低优先级");
  }
  // Reached only by a value outside the enum. With no default case in the switch, a compiler can
  // warn when a new priority has no label.
  return QStringLiteral("普通");
}

QString mailRadarCategoryLabel(MailRadarCategory category) {
  switch (category) {
    case MailRadarCategory::direct: return QStringLiteral("直接来信");
    case MailRadarCategory::deadline: return QStringLiteral("截止事项");
    case MailRadarCategory::action: return QStringLiteral("待办事项");
    case MailRadarCategory::event: return QStringLiteral("活动安排");
    case MailRadarCategory::notice: return QStringLiteral("校园通知");
    case MailRadarCategory::system: return QStringLiteral("系统邮件");
    case MailRadarCategory::lowPriority: return QStringLiteral("稍后阅读");
  }
  return QStringLiteral("校园通知");
}

// Lets a stored item be used where a mail summary is expected, without asking the server. The
// preview is the radar's summary, not the mail's text, and the seen state comes from
// originalIsSeen, not from isUnread.
MailMessageSummary summaryFromRadarItem(const MailRadarItem& item) {
  MailMessageSummary summary;
  summary.uid = item.uid;
  summary.subject = item.subject;
  summary.sender = item.sender;
  summary.recipients = item.recipients;
  summary.preview = item.summaryZh;
  summary.date = item.receivedAt;
  summary.isSeen = item.originalIsSeen;
  // The inline-image flag is needed here because image notes are removed on loading, so the notes
  // alone would miss a mail that has only pictures.
  summary.hasAttachments = item.hasSourceAttachments || !item.attachmentNotes.isEmpty() || item.hasInlineImages;
  summary.folder = item.sourceFolder;
  summary.uidValidity = item.mailboxUidValidity;
  return summary;
}

// Builds the placeholder shown until the analysis arrives. The language tag is normalised once and
// used for both the id and the item, so the two agree. The item starts as unread in the radar even
// if the mail itself was already seen.
MailRadarItem pendingRadarItem(const MailMessageSummary& summary, qint64 uidValidity, QStringView account,
                               QStringView languageTag, Instant now) {
  MailRadarItem item;
  const QString language = normalizeRadarLanguageTag(languageTag);
  item.sourceFolder = summary.folder;
  item.originalIsSeen = summary.isSeen;
  item.key = mailItemKey(summary.folder, uidValidity, summary.uid);
  item.uid = summary.uid;
  item.mailboxUidValidity = uidValidity;
  item.subject = summary.subject;
  item.sender = summary.sender;
  item.recipients = summary.recipients;
  // A mail without a date takes the current time, as receivedAt is a required field when the item
  // is read back.
  item.receivedAt = summary.date.value_or(now);
  item.summaryZh = QString::fromUtf16(kRadarPendingSummary);
  item.analyzedAt = now;
  item.updatedAt = now;
  item.isUnread = true;
  item.analysisPending = true;
  item.analysisRequestId = radarAnalysisRequestId(summary.folder, uidValidity, language, summary.uid, account);
  item.analysisLanguageTag = language;
  item.analysisContractVersion = QLatin1String(kRadarAnalysisContractVersion);
  return item;
}

}  // namespace zota
