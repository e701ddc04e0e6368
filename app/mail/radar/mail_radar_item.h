// MailRadarItem: one mail as the radar knows it (identity and header facts, the analysis, the user's own
// decisions with the time of each, and bookkeeping), and its one JSON form, shared by the saved item list
// and the synchronised snapshot.
//
// Items are immutable values; a change is a new item made by radarItemCopyWith. The writer emits every key
// in a fixed order and every time in UTC with "Z", since item texts are compared and hashed as written and
// must agree on every device. The reader also takes zone-less times (as local time) written by older
// devices; it raises FormatError for a missing identity or time, a value of the wrong JSON type, a wrong
// list element or an invalid memory suggestion, and never builds half an item.
#pragma once

#include "app/assistant/resources/assistant_enumerations.h"
#include "app/assistant/service/assistant_message.h"
#include "app/base/enum_text.h"
#include "app/base/instant.h"
#include "app/base/json_helpers.h"
#include "app/mail/access/mail_folder.h"
#include "app/mail/engine/mail_records.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace zota {

enum class MailRadarPriority { urgent, high, normal, low };
constexpr auto zotaEnumInfo(MailRadarPriority) {
  return EnumInfo<4>{"MailRadarPriority", {"urgent", "high", "normal", "low"}};
}
enum class MailRadarCategory { direct, deadline, action, event, notice, system, lowPriority };
constexpr auto zotaEnumInfo(MailRadarCategory) {
  return EnumInfo<7>{"MailRadarCategory", {"direct", "deadline", "action", "event", "notice", "system", "lowPriority"}};
}
enum class MailRadarSenderRole { teacher, student, personal, department, system, unknown };
constexpr auto zotaEnumInfo(MailRadarSenderRole) {
  return EnumInfo<6>{"MailRadarSenderRole", {"teacher", "student", "personal", "department", "system", "unknown"}};
}
enum class MailRadarTaskStatus { pending, waiting, snoozed, completed, cancelled };
constexpr auto zotaEnumInfo(MailRadarTaskStatus) {
  return EnumInfo<5>{"MailRadarTaskStatus", {"pending", "waiting", "snoozed", "completed", "cancelled"}};
}
// automatic: shown within the lookback; included: added by the user, shown up to 60 days; excluded: never.
enum class MailRadarMembership { automatic, included, excluded };
constexpr auto zotaEnumInfo(MailRadarMembership) {
  return EnumInfo<3>{"MailRadarMembership", {"automatic", "included", "excluded"}};
}

// The labels shown for a priority ("紧急", "重要", "普通", "低优先级") and a category ("直接来信", "截止事项",
// "待办事项", "活动安排", "校园通知", "系统邮件", "稍后阅读"); source texts.
QString mailRadarPriorityLabel(MailRadarPriority priority);
QString mailRadarCategoryLabel(MailRadarCategory category);

inline constexpr char kRadarAnalysisContractVersion[] = "2026-09-08-mail-radar-light-v1";
inline constexpr char16_t kRadarPendingSummary[] = u"等待Kiwo分析";
inline constexpr char16_t kRadarRecalledSummary[] = u"发件人已撤回";

struct MailRadarActionLink {
  QString label;
  qint64 sourceIndex = 0;  // 1-based position among the links sent with the mail

  friend bool operator==(const MailRadarActionLink&, const MailRadarActionLink&) = default;
};

struct MailRadarToolUse {
  QString name;
  QString status;
  QString query;

  friend bool operator==(const MailRadarToolUse&, const MailRadarToolUse&) = default;
};

// A JSON object of texts, in its stored key order (the order is part of the written text).
using RadarTextMap = QList<std::pair<QString, QString>>;
// The value of that key; none when absent.
std::optional<QString> radarTextMapValue(const RadarTextMap& map, QStringView key);

struct MailRadarItem {
  MailFolder sourceFolder = MailFolder::inbox;
  MailRadarMembership membership = MailRadarMembership::automatic;
  bool originalIsSeen = false;
  MailRadarTaskStatus taskStatus = MailRadarTaskStatus::pending;
  std::optional<Instant> snoozedUntil;
  std::optional<Instant> deadlineAt;
  QString deadlineEvidence;
  QString deadlinePrecision;  // "none", "date", "datetime" or empty
  QString bodyCoverage = QStringLiteral("unknown");
  RadarTextMap attachmentCoverage;
  QString messageHash;
  QStringList referenceHashes;  // at most 32
  // Group name ("status", "category", "read", "memory", "membership", "original_read") to the UTC time of
  // the user's last change of that group.
  RadarTextMap userFieldTimes;
  QString key;  // mailItemKey of the message
  qint64 uid = 0;
  qint64 mailboxUidValidity = 0;
  QString subject;
  QString sender;
  QString recipients;
  Instant receivedAt{};
  QString summaryZh;
  QString translationZh;
  MailRadarPriority priority = MailRadarPriority::normal;
  MailRadarCategory category = MailRadarCategory::notice;
  MailRadarSenderRole senderRole = MailRadarSenderRole::unknown;
  QString actionZh;
  QList<MailRadarActionLink> actionLinks;
  QString deadlineText;
  QString relatedThreadKey;
  QStringList attachmentNotes;  // "<name>：<note>"
  Instant analyzedAt{};
  std::optional<Instant> updatedAt;
  bool completed = false;
  bool userCorrectedCategory = false;
  bool isRecallNotice = false;
  bool hasInlineImages = false;
  bool hasSourceAttachments = false;
  bool isUnread = false;
  bool analysisPending = false;
  QString analysisRequestId;
  QList<MailRadarToolUse> toolUses;
  QList<AssistantMemorySuggestion> memorySuggestions;  // at most 3
  QString analysisLanguageTag = QStringLiteral("zh-Hans");
  QString analysisContractVersion;

  friend bool operator==(const MailRadarItem&, const MailRadarItem&) = default;
};

Json actionLinkToJson(const MailRadarActionLink& link);
MailRadarActionLink actionLinkFromJson(const Json& json);
Json toolUseToJson(const MailRadarToolUse& toolUse);
MailRadarToolUse toolUseFromJson(const Json& json);

// The 44 keys in their fixed order.
Json radarItemToJson(const MailRadarItem& item);
// The compact UTF-8 text of radarItemToJson: what items are compared and hashed by.
QByteArray radarItemText(const MailRadarItem& item);
// Raises FormatError (see the file comment).
MailRadarItem radarItemFromJson(const Json& json);

// A stored time text in the writer's form (UTC, "Z"); a text that does not read as a time is kept as is.
QString radarStoredTimeText(const QString& text);

// The fields radarItemCopyWith can set; an omitted field keeps its value.
struct MailRadarItemChanges {
  std::optional<MailRadarMembership> membership;
  std::optional<bool> originalIsSeen;
  std::optional<MailRadarCategory> category;
  std::optional<MailRadarTaskStatus> taskStatus;
  std::optional<Instant> snoozedUntil;
  std::optional<Instant> updatedAt;
  std::optional<RadarTextMap> userFieldTimes;
  std::optional<bool> userCorrectedCategory;
  std::optional<bool> completed;
  std::optional<bool> isUnread;
  std::optional<bool> analysisPending;
  std::optional<QString> analysisRequestId;
  std::optional<QList<AssistantMemorySuggestion>> memorySuggestions;
  std::optional<QString> analysisLanguageTag;
  std::optional<QString> analysisContractVersion;
};
// A given task status other than snoozed clears the snooze, whatever snooze time is given with it.
MailRadarItem radarItemCopyWith(const MailRadarItem& item, const MailRadarItemChanges& changes);

// The deterministic identifier of the analysis request for one mail, in the form of a version-4 UUID: the
// same on every device for the same account, folder, UID validity, UID and language.
QString radarAnalysisRequestId(MailFolder folder, qint64 uidValidity, QStringView languageTag, qint64 uid,
                               QStringView account);

// The mail list row that opens the item's mail.
MailMessageSummary summaryFromRadarItem(const MailRadarItem& item);

// The item for a listed mail that waits for its analysis ("等待Kiwo分析"); received now when the mail has
// no date.
MailRadarItem pendingRadarItem(const MailMessageSummary& summary, qint64 uidValidity, QStringView account,
                               QStringView languageTag, Instant now);

}  // namespace zota
